// Taking the bucket of a hash: choose it from the group's level, lock it,
// start over when a split changed the level meanwhile, and load its file on
// first use.
#pragma once

#include <cstdint>
#include <memory>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

struct ReadLockedBucket {
  IndexGroup* group = nullptr;
  std::uint32_t number = 0;
  std::shared_ptr<IndexBucket> bucket;
  base::RwLock::ReadGuard guard;
};

struct WriteLockedBucket {
  IndexGroup* group = nullptr;
  std::uint32_t number = 0;
  std::shared_ptr<IndexBucket> bucket;
  base::RwLock::WriteGuard guard;
};

// Loads the bucket file into `bucket` unless it is loaded already. The caller
// holds the bucket's lock for writing. A store without a directory has
// nothing to load.
Task<error_set::Result<void, StoreError>> ensure_bucket_loaded(ImmutableStore& store, IndexGroup& group,
                                                               std::uint32_t b, IndexBucket& bucket);

Task<error_set::Result<ReadLockedBucket, StoreError>> read_lock_bucket(std::shared_ptr<ImmutableStore> store,
                                                                      Hash hash);
Task<error_set::Result<WriteLockedBucket, StoreError>> write_lock_bucket(std::shared_ptr<ImmutableStore> store,
                                                                        Hash hash);

// What a lookup of (partition, address) answers.
struct LookupAnswer {
  std::uint32_t group = 0;
  ImmutableData data;
  MatchKind match = MatchKind::MatchNone;
  Partition partition{};
  Context context{};
};

Task<error_set::Result<LookupAnswer, StoreError>> lookup_entry(std::shared_ptr<ImmutableStore> store,
                                                              Partition partition, Address address);

// The payload bytes of a record exactly as stored.
Task<error_set::Result<Bytes, StoreError>> load_payload(std::shared_ptr<ImmutableStore> store, std::uint32_t group,
                                                       ImmutableData record);

}  // namespace murv::storage
