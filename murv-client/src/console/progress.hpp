#pragma once

// The progress line: one bar or spinner on standard output, redrawn by a ticker every 100 ms while
// no console write has it suspended. Only drawn on a terminal of at least ten columns.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace murv::client {

class SuspendGuard {
 public:
  explicit SuspendGuard(std::shared_ptr<std::atomic<int>> counter) : counter_(std::move(counter)) {}
  SuspendGuard(SuspendGuard&&) = default;
  ~SuspendGuard() {
    if (counter_) --*counter_;
  }

 private:
  std::shared_ptr<std::atomic<int>> counter_;
};

class ProgressBar {
 public:
  // Registers the bar as the live one and starts its ticker.
  static std::shared_ptr<ProgressBar> create(std::string message = {});

  void set_position(std::uint64_t position);
  void set_total(std::uint64_t total, bool provisional = false);
  void set_unit(std::string unit);
  void finish(bool clear);

  // The line for the given width and tick, empty when nothing is drawn; exposed for tests.
  std::string render(std::uint16_t width) const;
  // One ticker step: re-reads the width, counts the tick, draws when allowed. Returns false once finished.
  bool tick();

  struct State {
    std::string message;
    std::optional<std::string> unit;
    std::uint64_t position = 0;
    std::uint64_t total = 0;
    std::uint64_t ticks = 0;
    std::uint16_t width = 0;
    bool on_console = false;
    bool provisional = false;
    bool finished = false;
  };

 private:
  friend std::optional<SuspendGuard> suspend_progress();
  ProgressBar() = default;
  bool shown_locked() const;

  mutable std::mutex mutex_;
  State state_;
  std::shared_ptr<std::atomic<int>> suspended_ = std::make_shared<std::atomic<int>>(0);
};

// Hides the live bar's line until the guard is gone; none when no bar is live.
std::optional<SuspendGuard> suspend_progress();

// ESC "[2K" and a carriage return: erases the line the cursor is on.
void clear_progress_line();

}  // namespace murv::client
