#pragma once

// The console text of a clone: the start line, the summary lines and the progress bar's lifetime.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "murv-client/src/console/progress.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::client {

// "{} bytes" up to 1024, else two decimals of KiB, MiB or GiB.
std::string format_size(std::uint64_t bytes);

std::string clone_begin_text(const revision::interface::MurvRepositoryCloneBeginEventData& event);
// The three closing lines; `seconds` is the time since the printer started.
std::string clone_end_text(const revision::interface::MurvRepositoryCloneEndEventData& event, float seconds);

class ClonePrinter {
 public:
  ClonePrinter(std::shared_ptr<ProgressBar> bar, bool clear_on_finish)
      : bar_(std::move(bar)), clear_(clear_on_finish), started_(std::chrono::steady_clock::now()) {}
  ClonePrinter(const ClonePrinter&) = delete;
  ClonePrinter& operator=(const ClonePrinter&) = delete;
  ~ClonePrinter();

  void on_begin(const revision::interface::MurvRepositoryCloneBeginEventData& event);
  void on_end(const revision::interface::MurvRepositoryCloneEndEventData& event);

 private:
  std::shared_ptr<ProgressBar> bar_;
  bool clear_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace murv::client
