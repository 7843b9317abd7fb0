#pragma once

// MURV_CONTEXT: the task-local slot that holds the running call's context.
//
// The slot is a thread-local pointer that is set only while a task's handler runs (the task's
// executor installs it, see context_executor.hpp) or while a blocking job with a context runs.
// A task therefore sees its own value on whichever worker thread resumes it, and the slot is
// empty everywhere else.

#include <memory>
#include <utility>

namespace murv::base {

// Base of every value kept in MURV_CONTEXT. The slot does not know the concrete type; readers
// recover it with std::dynamic_pointer_cast and decide themselves what a mismatch means.
struct ContextValue {
  virtual ~ContextValue() = default;
};

using ContextHandle = std::shared_ptr<ContextValue>;

namespace detail {
// The slot points at the handle owned by whoever installed it (an executor's handler wrapper
// or a blocking job); null when nothing is installed. The accessors stay out of line: code
// inlined into a coroutine could otherwise keep the thread-local's address across a
// suspension and use another thread's slot after resuming.
const ContextHandle* exchange_context_slot(const ContextHandle* handle) noexcept;
const ContextHandle* read_context_slot() noexcept;
}  // namespace detail

// A new reference to the value in MURV_CONTEXT. Stops the program when the slot is empty.
ContextHandle current_context_handle();

// The value in MURV_CONTEXT, or null when the slot is empty or installed empty.
inline ContextHandle try_current_context_handle() {
  const ContextHandle* slot = detail::read_context_slot();
  return slot ? *slot : ContextHandle{};
}

// Installs a handle in MURV_CONTEXT for the scope's lifetime and restores the previous content
// afterwards, so scopes nest. REQUIRES: `handle` outlives the scope. An empty handle installs
// an empty slot (a task without a context stays without one even when resumed inline inside
// another task's handler).
class ContextScope {
 public:
  explicit ContextScope(const ContextHandle& handle) noexcept
      : previous_(detail::exchange_context_slot(&handle)) {}
  ~ContextScope() { detail::exchange_context_slot(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  const ContextHandle* previous_;
};

}  // namespace murv::base
