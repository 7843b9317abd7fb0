#pragma once

#include <memory>
#include <utility>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::revision::testing {

using storage::testing::TempDir;

inline std::shared_ptr<ExecutionContext> call_context(MurvGlobalArgs globals = {}, EventRelay relay = {}) {
  return std::make_shared<ExecutionContext>(std::move(relay), std::move(globals));
}

// Runs `task` to its end as the body of a call with `context`.
template <typename T>
T run_in_call(base::Task<T> task, std::shared_ptr<ExecutionContext> context = call_context()) {
  return base::block_on(base::run_in_context(base::ContextHandle(std::move(context)), std::move(task)));
}

}  // namespace murv::revision::testing
