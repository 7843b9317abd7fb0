#include "murv-revision/src/state/storage_store_access.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/read/read_content.hpp"

namespace murv::revision {

void RepositoryDirectory::add(const RepositoryId& id, StoreAccessHandle store) {
  std::lock_guard lock(mutex_);
  stores_[id] = store;
}

StoreAccessHandle RepositoryDirectory::find(const RepositoryId& id) const {
  std::lock_guard lock(mutex_);
  auto it = stores_.find(id);
  return it == stores_.end() ? nullptr : it->second.lock();
}

StorageStoreAccess::StorageStoreAccess(storage::ImmutableStoreHandle store, storage::Partition partition,
                                       RepositoryId id, std::shared_ptr<RepositoryDirectory> directory)
    : store_(std::move(store)), partition_(partition), id_(id), directory_(std::move(directory)) {}

base::Task<error_set::Result<storage::Bytes, error_set::StateError>> StorageStoreAccess::read_object(
    storage::Hash hash, std::uint64_t max_size) {
  if (storage::is_zero_hash(hash)) co_return storage::Bytes{};
  storage::ReadOptions options = storage::default_read_options();
  options.read_remote = 0;
  options.cache_remote = 0;
  options.max_content_size = max_size;
  storage::FetchContext context{options, store_, partition_, nullptr};
  MURV_CO_TRY(storage::ContentBytes content,
              co_await storage::read_content_bytes(std::nullopt, context, storage::Address{hash, {}}));
  co_return std::move(content.bytes);
}

base::Task<error_set::Result<storage::Hash, error_set::StateError>> StorageStoreAccess::write_object(
    storage::Bytes bytes, bool state_header) {
  storage::WriteTarget target{store_, nullptr, partition_, storage::Context{}};
  storage::WriteOptions options{.header_bit_17 = state_header, .local_cache = true};
  MURV_CO_TRY(storage::WriteResult written, co_await storage::store_buffer(target, options, std::move(bytes)));
  co_return written.address.hash;
}

base::Task<error_set::Result<StoreAccessHandle, error_set::StateError>> StorageStoreAccess::linked_repository(
    RepositoryId id) {
  if (id == id_) co_return StoreAccessHandle(shared_from_this());
  if (directory_) {
    if (auto store = directory_->find(id)) co_return store;
  }
  co_return error_set::fail(error_set::RepositoryNotFound{fmt::format("{:02x}", fmt::join(id, ""))});
}

}  // namespace murv::revision
