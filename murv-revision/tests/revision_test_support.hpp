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

#include <random>

#include "murv-revision/src/context/repository_context.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

namespace murv::revision::testing {

// A repository without a remote over a store kept in memory.
inline RepositoryContextHandle memory_repository() {
  auto repository = std::make_shared<RepositoryContext>();
  repository->immutable_store = storage::MemoryImmutableStore::create();
  repository->partition = storage::Partition{0x11, 0x22};
  return repository;
}

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

}  // namespace murv::revision::testing
