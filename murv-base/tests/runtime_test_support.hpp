#pragma once

// A private runtime per test, so tests do not share the process-wide ones.

#include <memory>
#include <string>

#include "murv-base/src/runtime/context.hpp"
#include "murv-base/src/runtime/runtime.hpp"

namespace murv::base::testing {

inline RuntimeOptions test_runtime_options(std::size_t workers = 4, std::size_t blocking = 4) {
  RuntimeOptions options;
  options.worker_threads = workers;
  options.max_blocking_threads = blocking;
  options.thread_name_prefix = "murv-test-";
  return options;
}

// A context value that says which call it belongs to.
struct TestContext : ContextValue {
  explicit TestContext(std::string name) : name(std::move(name)) {}
  std::string name;
};

inline ContextHandle make_context(std::string name) {
  return std::make_shared<TestContext>(std::move(name));
}

// The name of the context in MURV_CONTEXT, or "" when the slot is empty.
inline std::string context_name() {
  auto handle = std::dynamic_pointer_cast<TestContext>(try_current_context_handle());
  return handle ? handle->name : std::string();
}

}  // namespace murv::base::testing
