#include "murv-base/src/log/log_writer.hpp"

#include <system_error>
#include <thread>

#include "murv-base/src/platform/thread_name.hpp"

namespace murv::base {

void LogLineQueue::push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
}

std::optional<std::string> LogLineQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !lines_.empty(); });
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void LogLineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

LogLineSender::~LogLineSender() {
  if (queue_) queue_->close();
}

void run_log_writer(LogLineQueue& queue, LogFile& log) {
  // A failed write may have left part of its line in the file: the next line then starts on a
  // line of its own.
  bool line_open = false;
  while (auto line = queue.pop()) {
    std::string whole;
    whole.reserve(line->size() + 2);
    if (line_open) whole += '\n';
    whole += *line;
    whole += '\n';
    line_open = !write_log_bytes(log, whole);
  }
}

LogLineSender start_log_writer(LogFile log) {
  auto queue = std::make_shared<LogLineQueue>();
  try {
    std::thread writer([queue, log = std::move(log)]() mutable {
      platform::set_current_thread_name("log-writer");
      run_log_writer(*queue, log);
    });
    writer.detach();
  } catch (const std::system_error&) {
    queue->close();
  }
  return LogLineSender(queue);
}

}  // namespace murv::base
