#pragma once
// Helpers of the revision engine's tests, on top of the storage tests' own.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::revision::testing {

using storage::testing::LogCapture;
using storage::testing::run;
using storage::testing::TempDir;

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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

// Fixtures of the revision state tests: a real in-memory immutable store behind the state's
// store access, with counts of the objects written and read and switches that make reads fail.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/state/storage_store_access.hpp"
#include "murv-revision/src/tree/add_node.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

namespace murv::revision::test {

template <class T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

template <class R>
std::string error_text(const R& result) {
  return result ? std::string() : fmt::format("{}", result.error());
}

// The state's objects in a memory store, reached through the storage read and write paths.
class CountingStore final : public StoreAccess, public std::enable_shared_from_this<CountingStore> {
 public:
  static std::shared_ptr<CountingStore> create(std::uint8_t id = 1,
                                               std::shared_ptr<RepositoryDirectory> directory = nullptr) {
    if (!directory) directory = std::make_shared<RepositoryDirectory>();
    RepositoryId repository{};
    repository[0] = id;
    auto inner = std::make_shared<StorageStoreAccess>(storage::MemoryImmutableStore::create(), storage::Partition{},
                                                      repository, directory);
    auto store = std::shared_ptr<CountingStore>(new CountingStore(inner, directory));
    directory->add(repository, store);
    return store;
  }

  base::Task<error_set::Result<storage::Bytes, StateError>> read_object(storage::Hash hash,
                                                                       std::uint64_t max_size) override {
    reads.fetch_add(1);
    if (fail_reads.load() || failing_hashes().contains(hash)) {
      co_return error_set::fail(error_set::AddressNotFound{storage::address_bytes(storage::Address{hash, {}})});
    }
    co_return co_await inner_->read_object(hash, max_size);
  }

  base::Task<error_set::Result<storage::Hash, StateError>> write_object(storage::Bytes bytes,
                                                                       bool state_header) override {
    writes.fetch_add(1);
    written_bytes.fetch_add(bytes.size());
    if (on_write) on_write(bytes.size());
    co_return co_await inner_->write_object(std::move(bytes), state_header);
  }

  RepositoryId repository_id() const override { return inner_->repository_id(); }

  base::Task<error_set::Result<StoreAccessHandle, StateError>> linked_repository(RepositoryId id) override {
    if (id == repository_id()) co_return StoreAccessHandle(shared_from_this());
    co_return co_await inner_->linked_repository(id);
  }

  storage::Hash put(std::span<const std::uint8_t> bytes) {
    auto hash = run(inner_->write_object(storage::Bytes::copy_of(bytes), false));
    EXPECT_TRUE(hash) << error_text(hash);
    return *hash;
  }

  void fail_reads_of(const storage::Hash& hash) {
    std::lock_guard lock(mutex_);
    failing_.insert(hash);
  }

  void reset_counts() {
    reads = 0;
    writes = 0;
    written_bytes = 0;
  }

  std::atomic<std::uint64_t> reads{0};
  std::atomic<std::uint64_t> writes{0};
  std::atomic<std::uint64_t> written_bytes{0};
  std::atomic<bool> fail_reads{false};
  std::function<void(std::size_t)> on_write;  // runs on the writing task, before the write

 private:
  CountingStore(std::shared_ptr<StorageStoreAccess> inner, std::shared_ptr<RepositoryDirectory> directory)
      : inner_(std::move(inner)), directory_(std::move(directory)) {}

  std::set<storage::Hash> failing_hashes() {
    std::lock_guard lock(mutex_);
    return failing_;
  }

  std::shared_ptr<StorageStoreAccess> inner_;
  std::shared_ptr<RepositoryDirectory> directory_;
  std::mutex mutex_;
  std::set<storage::Hash> failing_;
};

inline Node node_with(std::uint16_t flags, std::string_view name, std::uint64_t size = 0) {
  Node node;
  node.flags = flags;
  node.name_hash = compute_name_hash(name);
  node.size = size;
  node.address.hash[0] = static_cast<std::uint8_t>(size);
  node.address.hash[1] = static_cast<std::uint8_t>(size >> 8);
  node.address.hash[31] = 0x5A;
  return node;
}

inline NodeId add(const RevisionStateHandle& state, const StoreAccessHandle& store, NodeId parent,
                  const std::string& name, std::uint16_t flags = 0, std::uint64_t size = 0) {
  auto id = run(add_node(state, store, parent, name, node_with(flags, name, size)));
  EXPECT_TRUE(id) << name << ": " << error_text(id);
  return id ? *id : kNoNode;
}

}  // namespace murv::revision::test
