#include "murv-revision/src/records/mutable_records.hpp"

namespace murv::revision {
namespace {

class LocalMutableRecords final : public MutableRecordStore {
 public:
  explicit LocalMutableRecords(std::shared_ptr<storage::LocalMutableStore> store) : store_(std::move(store)) {}

  base::Task<error_set::Result<MutableValue, StoreError>> load(storage::Partition partition, MutableKey key,
                                                               MutableKeyType type) override {
    co_return co_await store_->load(partition, key, type);
  }
  base::Task<error_set::Result<void, StoreError>> store(storage::Partition partition, MutableKey key,
                                                        MutableValue value, MutableKeyType type) override {
    co_return co_await store_->store(partition, key, value, type);
  }
  base::Task<error_set::Result<std::vector<storage::MutableListItem>, StoreError>> list(
      storage::Partition partition, MutableKeyType type) override {
    co_return co_await storage::collect_listing(store_->list(partition, type));
  }
  base::Task<error_set::Result<void, StoreError>> flush(bool durable) override {
    co_return co_await store_->flush(durable);
  }

 private:
  std::shared_ptr<storage::LocalMutableStore> store_;
};

}  // namespace

base::Task<error_set::Result<std::vector<storage::MutableListItem>, StoreError>> MutableRecordStore::list(
    storage::Partition, MutableKeyType) {
  co_return std::unexpected(error_set::new_internal_error<StoreError>("this record store cannot list its records"));
}

base::Task<error_set::Result<void, StoreError>> MutableRecordStore::flush(bool) {
  co_return error_set::Result<void, StoreError>{};
}

std::shared_ptr<MutableRecordStore> local_mutable_records(std::shared_ptr<storage::LocalMutableStore> store) {
  return std::make_shared<LocalMutableRecords>(std::move(store));
}

}  // namespace murv::revision
