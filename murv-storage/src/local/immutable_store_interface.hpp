#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/local/immutable/index_entry.hpp"

namespace murv::storage {

using error_set::StoreError;
using base::Task;

struct GetAnswer {
  Fragment header;
  Partition partition{};  // of the entry that answered
  Bytes payload;          // exactly size_payload bytes, as stored
  MatchKind match = MatchKind::MatchNone;
};

struct GetIntoAnswer {
  Fragment header;
  // Absent when the payload went into the caller's buffer; the stored bytes when it could
  // not (a compressed payload or a fragment list).
  std::optional<Bytes> payload;
};

// One answer slot of `resolve`; all zero when the address is absent.
struct ResolvedAddress {
  MatchKind match = MatchKind::MatchNone;
  Partition partition{};  // of the entry that answered
  Context context{};      // of the entry that answered
  bool local_payload = false;
  bool sticky = false;  // FLAG_STICKY, or the store treats every entry as durable on the remote

  bool operator==(const ResolvedAddress&) const = default;
};

struct MetadataAnswer {
  Fragment header;
  Partition partition{};
  MatchKind match = MatchKind::MatchNone;
};

// The caller's counters of one obliteration and the lists it follows.
struct ObliterateCounters {
  std::atomic<std::uint64_t> obliterated{0};
  std::atomic<std::uint64_t> payloads_removed{0};
};

// Progress of eviction and compaction. The store makes one call at a time on a receiver (never
// two at once, also when several tasks of one run report), though not always from the same
// thread; a receiver needs no lock of its own for state that only these calls change. Values
// are read safely once the run that reported them has returned.
class MaintenanceProgress {
 public:
  virtual ~MaintenanceProgress() = default;
  virtual void eviction_begin(std::uint64_t capacity) = 0;
  virtual void eviction_progress(std::uint64_t removed) = 0;
  virtual void eviction_end(std::uint64_t removed) = 0;
  virtual void compaction_begin(std::uint64_t size_limit) = 0;
  virtual void compaction_progress(std::uint64_t reclaimed) = 0;
  virtual void compaction_end(std::uint64_t reclaimed) = 0;
};

// Identity of a concrete store type; differs between types, fixed within one build.
using StoreTypeId = std::array<std::uint8_t, 16>;

// The one way callers reach an immutable store. Every asynchronous operation owns copies of
// its arguments, except the caller's buffers (`destination`, `addresses`, `results`), which
// must outlive the operation.
class ImmutableStoreInterface {
 public:
  virtual ~ImmutableStoreInterface() = default;

  virtual StoreTypeId store_type_id() const = 0;
  virtual bool is_local() const = 0;
  // The presence strictness p of reads.
  virtual std::uint32_t parameter() const = 0;
  // 2p + 1: the least match kind by which get, get_into and metadata see an address.
  virtual std::uint32_t parameter_span() const = 0;
  // p + 1: the least match kind by which resolve sees an address.
  virtual std::uint32_t parameter_count() const = 0;

  virtual Task<error_set::Result<GetAnswer, StoreError>> get(Partition partition, Address address) = 0;
  virtual Task<error_set::Result<GetIntoAnswer, StoreError>> get_into(Partition partition, Address address,
                                                                     std::span<std::uint8_t> destination) = 0;
  // True when every bucket could be locked for reading within the timeout.
  virtual Task<bool> wait_bucket_locks(std::chrono::nanoseconds timeout) = 0;
  // One lookup per address, written into the slot of the same position; only the first
  // min(addresses, results) are looked up.
  virtual Task<error_set::Result<void, StoreError>> resolve(Partition partition, std::span<const Address> addresses,
                                                            std::span<ResolvedAddress> results) = 0;
  virtual Task<error_set::Result<MetadataAnswer, StoreError>> metadata(Partition partition, Address address) = 0;
  // Without a payload only the index record is written.
  virtual Task<error_set::Result<void, StoreError>> put(Partition partition, Address address, Fragment header,
                                                        std::optional<Bytes> payload, bool force) = 0;
  virtual Task<error_set::Result<void, StoreError>> obliterate(Partition partition, Address address,
                                                               std::shared_ptr<ObliterateCounters> counters) = 0;
  // Entries removed.
  virtual Task<error_set::Result<std::uint64_t, StoreError>> evict(
      std::uint64_t capacity, bool flag, std::shared_ptr<MaintenanceProgress> progress) = 0;
  // The group at which the next compaction step starts; none when nothing is left this cycle.
  virtual Task<error_set::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t size_limit, std::optional<std::uint64_t> resume_group, bool flag,
      std::shared_ptr<MaintenanceProgress> progress) = 0;
  virtual Task<std::optional<std::uint64_t>> compaction_resume_point() = 0;
  // Stops eviction and compaction and waits until neither runs.
  virtual Task<void> maintenance_barrier(bool keep_paused) = 0;
  virtual std::shared_ptr<ImmutableStoreInterface> optional_handle() = 0;
  virtual Task<error_set::Result<void, StoreError>> flush(bool sync) = 0;
  virtual Task<std::uint64_t> entry_count() = 0;
  // Checks every stored payload against its address; findings go to the log.
  virtual Task<void> verify(bool heal) = 0;
  virtual Task<error_set::Result<void, StoreError>> copy(Partition source_partition, Address source_address,
                                                         Partition target_partition, Context target_context,
                                                         bool mark_sticky) = 0;
};

using ImmutableStoreHandle = std::shared_ptr<ImmutableStoreInterface>;

}  // namespace murv::storage
