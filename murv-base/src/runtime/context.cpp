#include "murv-base/src/runtime/context.hpp"

#include "murv-base/src/runtime/fatal.hpp"

namespace murv::base {

namespace detail {
namespace {
thread_local const ContextHandle* murv_context_slot = nullptr;
}  // namespace

__attribute__((noinline)) const ContextHandle* exchange_context_slot(
    const ContextHandle* handle) noexcept {
  return std::exchange(murv_context_slot, handle);
}

__attribute__((noinline)) const ContextHandle* read_context_slot() noexcept {
  return murv_context_slot;
}
}  // namespace detail

ContextHandle current_context_handle() {
  ContextHandle handle = try_current_context_handle();
  if (!handle) fatal_stop("cannot access a task-local storage value without setting it first");
  return handle;
}

}  // namespace murv::base
