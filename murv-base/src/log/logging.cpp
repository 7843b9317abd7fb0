#include "murv-base/src/log/logging.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "murv-base/src/dirs/user_dirs.hpp"
#include "murv-base/src/log/log_call.hpp"
#include "murv-base/src/log/log_line.hpp"
#include "murv-base/src/log/log_writer.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-base/src/platform/clock.hpp"

namespace murv::base {
namespace {

constexpr std::uint32_t kInvalidArgumentsCode = 3;
constexpr std::uint32_t kFileNotFoundCode = 82;

// Set at most once and never released: the writer outlives every other object of the process.
std::atomic<LogLineSender*> writer_queue{nullptr};

std::shared_mutex settings_lock;
std::optional<LoggingSettings> settings_copy;

std::optional<std::string> owned_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A prefix is a file name, never a path: it must not lead the log files out of their folder.
bool is_file_name(std::string_view prefix) {
  return prefix.find('/') == std::string_view::npos && prefix.find('\0') == std::string_view::npos;
}

}  // namespace

void write_log_record(LogLevel level, std::string_view target, std::string_view message) {
  std::shared_ptr<LogCall> call = current_log_call();
  LogLineSender* writer = writer_queue.load(std::memory_order_acquire);
  if (writer != nullptr && level >= LogLevel::Debug) {
    std::string_view correlation_id = call ? call->correlation_id() : std::string_view();
    writer->send(format_log_line(platform::precise_system_time(), correlation_id, level, target, message));
  }
  if (call) {
    LogEventData event;
    event.level = level;
    event.category = 0;
    event.timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                          platform::precise_system_time().time_since_epoch())
                          .count();
    event.location = std::string(target);
    event.message = std::string(message);
    call->send_log_event(std::move(event));
  }
}

std::uint32_t init_logging(const LogSettings& settings) {
  set_log_hook(&write_log_record);
  set_min_log_level(LogLevel::Debug);

  if (!error_set::is_valid_utf8(settings.file_path)) return kInvalidArgumentsCode;
  if (!error_set::is_valid_utf8(settings.file_prefix) || !is_file_name(settings.file_prefix)) {
    return kInvalidArgumentsCode;
  }
  if (!settings.log_to_file) return 0;

  std::uint32_t level = settings.level == 0 ? 3 : settings.level;
  std::string prefix = settings.file_prefix.empty() ? std::string("murv") : std::string(settings.file_prefix);
  std::string folder = settings.file_path.empty() ? default_log_folder() : std::string(settings.file_path);
  std::uint64_t max_files = settings.max_files == 0 ? 8 : settings.max_files;

  auto log = make_log_file(folder, std::move(prefix), max_files, LogClock::system());
  if (!log) return kFileNotFoundCode;

  auto* sender = new LogLineSender(start_log_writer(std::move(*log)));
  LogLineSender* expected = nullptr;
  // A second successful call keeps the first writer; the new one sees its queue closed and ends.
  if (!writer_queue.compare_exchange_strong(expected, sender, std::memory_order_acq_rel)) delete sender;

  std::unique_lock lock(settings_lock);
  settings_copy = LoggingSettings{true, owned_text(settings.file_path), owned_text(settings.file_prefix), level,
                                  settings.max_files};
  return 0;
}

std::optional<LoggingSettings> logging_settings() {
  std::shared_lock lock(settings_lock);
  return settings_copy;
}

std::string default_log_folder() {
  auto dirs = user_dirs();
  if (!dirs) return {};
  std::string folder = (dirs->local_data / "logs").native();
  if (!error_set::is_valid_utf8(folder)) return {};
  return folder;
}

}  // namespace murv::base
