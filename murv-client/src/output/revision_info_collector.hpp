#pragma once

// The sink of `revision info`: it prints nothing, but gathers the revisions and their file deltas
// for the handler to print once the call has ended.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "murv-revision/src/context/event_relay.hpp"

namespace murv::client {

struct RevisionDeltaEntry {
  std::string action;      // "M", "A", "D", "V" or "C"
  std::string path;
  std::string from_path;
  std::string merge_mark;  // "(M)" or empty
  std::optional<std::string> note;
};

using RevisionHash = std::array<std::uint8_t, 32>;

struct RevisionInfoEntry {
  std::optional<std::vector<RevisionDeltaEntry>> deltas;
  RevisionHash revision{};
  std::uint64_t revision_number = 0;
  std::optional<RevisionHash> first_parent;
  std::optional<RevisionHash> second_parent;
};

// Filled on the relay's worker thread, read by the handler after the call.
class RevisionInfoCollection {
 public:
  void collect(const revision::MurvEvent& event);
  std::vector<RevisionInfoEntry> entries() const;

 private:
  mutable std::mutex lock_;
  std::vector<RevisionInfoEntry> entries_;
};

// A delta's action value as its one-letter code; keep stands for a modified file.
std::string delta_action_code(std::int32_t action);

}  // namespace murv::client
