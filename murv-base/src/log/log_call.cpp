#include "murv-base/src/log/log_call.hpp"

#include <atomic>

namespace murv::base {
namespace {

std::atomic<CurrentLogCallFn> call_source{nullptr};

}  // namespace

void set_current_log_call_source(CurrentLogCallFn source) {
  call_source.store(source, std::memory_order_release);
}

std::shared_ptr<LogCall> current_log_call() {
  CurrentLogCallFn source = call_source.load(std::memory_order_acquire);
  if (source == nullptr) return nullptr;
  return source();
}

}  // namespace murv::base
