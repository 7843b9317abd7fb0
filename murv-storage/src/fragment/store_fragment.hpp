#pragma once

#include <memory>
#include <optional>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/storage_session.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_records.hpp"
#include "murv-storage/src/fragment/write_tracker.hpp"

namespace murv::storage {

// One fragment whose Address and header the caller has computed, moved into store_fragment.
struct StoreFragmentRequest {
  Bytes payload;  // uncompressed, exactly size_payload bytes
  Address address;
  Fragment header;
  std::shared_ptr<WriteTracker> tracker;
  std::shared_ptr<FragmentWriteCounts> counts;
  Partition partition{};
  std::optional<MemoryPermit> permit;  // the caller's permits for the payload
  ImmutableStoreHandle store;
  std::shared_ptr<StorageSession> session;
  std::optional<Hash> resolve_key;
  bool local_cache = false;  // the local store must hold the payload itself
};

// The single place where the write path decides whether a fragment needs writing at all: it
// skips fragments the store already holds well enough, lets one writer per (partition,
// Address) of this process write while the others wait for it, and hands the write to the
// call's tracker as a background task when it has one (and no resolve key).
base::Task<error_set::Result<WriteResult, StorageError>> store_fragment(StoreFragmentRequest request);

// The store's answer for one address, or its error.
base::Task<error_set::Result<ResolvedAddress, StoreError>> get_immutable(ImmutableStoreHandle store, Partition partition,
                                                                       Address address);

// get_immutable with a failed lookup read as "nothing held".
base::Task<ResolvedAddress> lookup_fragment(ImmutableStoreHandle store, Partition partition, Address address);

}  // namespace murv::storage
