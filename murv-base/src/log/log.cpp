#include "murv-base/src/log/log.hpp"

#include <mutex>
#include <shared_mutex>

namespace murv::base {
namespace {

// The hook is read under the shared side and called outside the lock, so a slow hook never
// holds up the installation of another one.
std::shared_mutex hook_lock;
LogHook installed_hook = nullptr;

}  // namespace

namespace detail {

std::atomic<std::uint32_t> min_log_level{0};

void emit_log_record(LogLevel level, std::string_view target, const std::string& message) {
  LogHook hook;
  {
    std::shared_lock lock(hook_lock);
    hook = installed_hook;
  }
  if (hook != nullptr) hook(level, target, message);
}

}  // namespace detail

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "Trace";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Info: return "Info";
    case LogLevel::Warn: return "Warn";
    case LogLevel::Error: return "Error";
    case LogLevel::None: break;
  }
  return "None";
}

void set_log_hook(LogHook hook) {
  std::unique_lock lock(hook_lock);
  installed_hook = hook;
}

void set_min_log_level(LogLevel level) {
  detail::min_log_level.store(static_cast<std::uint32_t>(level), std::memory_order_relaxed);
}

}  // namespace murv::base
