#pragma once

// The unbounded queue of finished log lines and the "log-writer" thread that appends them.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "murv-base/src/log/log_file.hpp"

namespace murv::base {

// Many senders, one receiver. Sending never waits; a burst grows memory instead.
class LogLineQueue {
 public:
  // Dropped silently once the queue is closed.
  void push(std::string line);
  // Waits for the next line; none once the queue is closed and empty.
  std::optional<std::string> pop();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// The sending end; dropping it closes the queue, which lets its writer finish and end.
class LogLineSender {
 public:
  explicit LogLineSender(std::shared_ptr<LogLineQueue> queue) : queue_(std::move(queue)) {}
  LogLineSender(LogLineSender&&) = default;
  LogLineSender& operator=(LogLineSender&&) = default;
  ~LogLineSender();

  void send(std::string line) { queue_->push(std::move(line)); }

 private:
  std::shared_ptr<LogLineQueue> queue_;
};

// The writer loop: each line, then a line feed, each as one rotating write. Errors lose the
// line (or its line feed) and nothing else. Returns when the queue is closed and drained.
void run_log_writer(LogLineQueue& queue, LogFile& log);

// Starts the detached thread "log-writer" owning the log file. When the thread cannot be
// started, the queue is closed and every line is dropped at sending.
LogLineSender start_log_writer(LogFile log);

}  // namespace murv::base
