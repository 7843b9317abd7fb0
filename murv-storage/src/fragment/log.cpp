#include "murv-storage/src/fragment/log.hpp"

#include <atomic>

namespace murv::storage {
namespace {
std::atomic<LogHook> g_hook{nullptr};
}  // namespace

void set_log_hook(LogHook hook) { g_hook.store(hook); }

void emit_log(LogLevel level, std::string_view target, std::string_view message) {
  if (LogHook hook = g_hook.load()) hook(level, target, message);
}

}  // namespace murv::storage
