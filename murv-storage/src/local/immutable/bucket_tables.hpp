// The in-memory tables of one index bucket and the changes every store
// operation makes to them. These run under the bucket's lock, which the
// caller holds; nothing here waits or touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "murv-base/src/allocator/growvec/growvec.hpp"
#include "murv-base/src/allocator/growvec/sorted_table.hpp"
#include "murv-storage/src/local/immutable/bucket_search.hpp"
#include "murv-storage/src/local/immutable/index_entry.hpp"

namespace murv::storage {

using EntryTable = base::GrowVec<ImmutableStoreEntry, 32>;
using PositionTable = base::GrowVec<std::uint32_t, 256>;

// `records` holds the entries in insertion order, `order` their numbers in
// index order.
using BucketTables = base::SortedTable<ImmutableStoreEntry, 32, 256>;
static_assert(base::IndexEntryLayout<ImmutableStoreEntry>);

inline std::size_t bucket_entry_count(const BucketTables& t) { return growvec_len(t.order); }
inline const ImmutableStoreEntry& entry_at(const BucketTables& t, std::size_t position) {
  return base::sorted_table_at(t, position);
}
inline ImmutableStoreEntry& entry_at_mut(BucketTables& t, std::size_t position) {
  return base::sorted_table_at_mut(t, position);
}

// After a full search without an exact match the insertion position is the
// key's lower bound; a search of a shallower depth stops at its first hit and
// answers no usable insertion position.
BucketSearch search(const BucketTables& t, const Partition& partition, const Address& address, SearchDepth depth);

// Appends the entry and puts its number at `insert_at` of the index order.
void insert_entry(BucketTables& t, std::size_t insert_at, const ImmutableStoreEntry& entry);

// Builds tables from entries given in insertion order (any key order).
BucketTables tables_from_entries(std::span<const ImmutableStoreEntry> entries);

// Keeps the entries that `keep` accepts: afterwards the entries stand in
// index order and the positions are 0, 1, 2, ... Answers how many went.
template <class Keep>
std::size_t retain_entries(BucketTables& t, Keep&& keep) {
  const std::size_t before = bucket_entry_count(t);
  base::sorted_table_retain(t, std::forward<Keep>(keep));
  return before - bucket_entry_count(t);
}

// Visits the positions next to `position` holding the same hash, walking
// outwards (backwards first).
template <class Visit>
void for_each_same_hash(const BucketTables& t, std::size_t position, const Hash& hash, Visit&& visit) {
  for (std::size_t p = position; p-- > 0;) {
    if (entry_at(t, p).address.hash != hash) break;
    visit(p);
  }
  std::size_t n = bucket_entry_count(t);
  for (std::size_t p = position + 1; p < n; ++p) {
    if (entry_at(t, p).address.hash != hash) break;
    visit(p);
  }
}

// ---- put ----------------------------------------------------------------

struct PutRequest {
  Partition partition{};
  Address address;
  std::uint32_t flags = 0;  // already masked and merged by the admission stage
  std::uint32_t size_payload = 0;
  std::uint64_t size_content = 0;
  bool has_payload = false;
  bool force = false;
};

struct PutPlan {
  enum class Kind {
    Complete,       // nothing more to store (record bits may have changed)
    Collision,      // a live record of the hash has another content size
    SharePayload,   // record `record`, which takes over a held payload
    WritePayload,   // append the payload, then record
    RecordOnly,     // record without a payload location
  };
  Kind kind = Kind::Complete;
  BucketSearch search;
  ImmutableData record;     // the record to write (location filled for SharePayload)
  bool changed = false;     // Complete: the record bits of the existing entry changed
  bool overwrote_tombstone = false;
  std::uint64_t held_size_content = 0;  // Collision: the existing size
};

// The store stage's decision on the bucket as it is now.
PutPlan plan_put(BucketTables& t, const PutRequest& request);

// Writes the planned record (in place for a full match, else a new entry) and
// puts a new location on the live same-hash neighbours.
void record_put(BucketTables& t, const PutRequest& request, const PutPlan& plan, const ImmutableData& record);

// Puts `record`'s location on every live neighbour of `position` with the same
// hash whose location differs. Tombstones stay tombstones.
void spread_location(BucketTables& t, std::size_t position, const ImmutableData& record);

// ---- copy ---------------------------------------------------------------

enum class CopyOutcome { SourceMissing, Unchanged, Changed };

CopyOutcome copy_record(BucketTables& t, const Partition& source_partition, const Address& source,
                        const Partition& target_partition, const Context& target_context, bool mark_sticky,
                        std::uint64_t now);

// ---- obliterate ---------------------------------------------------------

// Whether a record other than the one at `position` still refers to the same
// payload: a neighbour of the same hash that is not a tombstone.
bool has_live_reference(const BucketTables& t, std::size_t position);

// ---- fan-out ------------------------------------------------------------

// Spreads the entries of the old buckets (taken bucket by bucket, each in
// stored order) over `level` new buckets by hash byte 1.
std::vector<BucketTables> split_tables(std::vector<BucketTables*> old_buckets, std::uint64_t level,
                                       std::uint32_t (*bucket_of)(std::uint64_t, std::uint8_t));

// ---- eviction -----------------------------------------------------------

// Entries eviction may remove: with `sticky_only` those marked sticky. A
// tombstone never goes: without it a read could answer the obliterated
// address from another partition's record of the same hash.
inline bool evictable(const ImmutableStoreEntry& e, bool sticky_only) {
  return !is_obliterated(e.data) && (!sticky_only || (e.data.flags & FLAG_STICKY) != 0);
}
std::size_t count_evictable(const BucketTables& t, bool sticky_only);
// Removes the evictable entries whose last access is at or below the cutoff
// that leaves `budget` of them; answers how many went.
std::size_t evict_oldest(BucketTables& t, std::uint64_t budget, bool sticky_only);

// ---- compaction ---------------------------------------------------------

// A payload of the pack file being emptied, stored again elsewhere.
struct RewrittenPayload {
  Hash hash{};
  std::uint32_t flags = 0;
  std::uint32_t size_payload = 0;
  std::uint32_t pack_file = 0;
  std::uint32_t pack_offset = 0;
};

// Points every live record of a rewritten hash at its new copy. Records that
// still point into `pack_file` afterwards (their payload could not be stored
// again) keep their location; the answer counts them, and the caller must
// then keep the pack file.
std::size_t move_rewritten_records(BucketTables& t, std::span<const RewrittenPayload> rewritten,
                                   std::uint32_t pack_file);

// Size eviction of one bucket: distinct payloads of eligible records.
struct PayloadUse {
  std::uint32_t pack_file = 0;
  std::uint32_t pack_offset = 0;
  std::uint32_t size_payload = 0;
  std::uint64_t last_access = 0;
};
// Distinct payloads (by pack file and offset) of the records size eviction may
// orphan, the later record's last access winning.
std::vector<PayloadUse> eligible_payloads(const BucketTables& t, bool sticky_only);
// Clears the location of eligible records whose last access is at most
// `cutoff`; answers (distinct payloads, their bytes).
std::pair<std::uint64_t, std::uint64_t> orphan_payloads(BucketTables& t, std::uint64_t cutoff, bool sticky_only);

}  // namespace murv::storage
