#pragma once

// Sorted record tables: a store bucket kept as its records in arrival order
// plus an order table of 32-bit record numbers in key order. Records never
// move; keeping the table sorted only moves 4-byte numbers.
//
// REQUIRES: the caller holds the lock that guards the bucket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "murv-base/src/allocator/growvec/growvec.hpp"

namespace murv::base {

// The 96-byte entry of an immutable-store index bucket, in its stored layout.
// Key order: hash, then qualifier, then context.
struct alignas(8) IndexEntry {
  std::array<std::uint8_t, 32> hash;
  std::array<std::uint8_t, 16> context;
  std::array<std::uint8_t, 16> qualifier;
  std::array<std::uint8_t, 32> data;  // the store's own fields
};
static_assert(sizeof(IndexEntry) == 96 && alignof(IndexEntry) == 8);

// The 80-byte record of a mutable-store bucket, in its stored layout.
// Key order: key, then qualifier. Key byte 2 is the record's kind.
struct MutableRecord {
  std::array<std::uint8_t, 16> qualifier;
  std::array<std::uint8_t, 32> key;
  std::array<std::uint8_t, 32> value;
};
static_assert(sizeof(MutableRecord) == 80 && alignof(MutableRecord) == 1);

using OrderTable256 = GrowVec<std::uint32_t, 256>;
using OrderTable32 = GrowVec<std::uint32_t, 32>;

// Invariant: `order` is a permutation of 0 .. length - 1 and lists the records
// in ascending key order; both vectors have the same length.
template <typename R, std::size_t RecordChunk, std::size_t OrderChunk>
struct SortedTable {
  GrowVec<R, RecordChunk> records;
  GrowVec<std::uint32_t, OrderChunk> order;
};

using IndexTable = SortedTable<IndexEntry, 32, 256>;
using MutableTable = SortedTable<MutableRecord, 8, 32>;

enum class IndexSearchMode : std::uint8_t {
  hash = 1,                // the hash alone
  hash_qualifier = 2,      // hash, then qualifier
  hash_qualifier_context = 3,  // the whole key
};

// status: how many key parts of the best probe matched (0 to 3). position: the
// order position of the match, or the remembered partial match, else 0.
// insertion_point: where a missing key belongs in `order`.
struct IndexSearch {
  std::size_t position = 0;
  std::size_t insertion_point = 0;
  std::uint8_t status = 0;
};

IndexSearch growvec_search(const IndexTable& table, std::span<const std::uint8_t, 32> hash,
                           std::span<const std::uint8_t, 16> qualifier, std::span<const std::uint8_t, 16> context,
                           IndexSearchMode mode);

// position: the order position when found, else the insertion point.
// value: the record's value when found, else all zero.
struct MutableSearch {
  bool found = false;
  std::array<std::uint8_t, 32> value{};
  std::size_t position = 0;
};

MutableSearch growvec_search(const MutableTable& table, std::span<const std::uint8_t, 32> key,
                             std::span<const std::uint8_t, 16> qualifier);

// The record standing at `position` in key order.
template <typename R, std::size_t RC, std::size_t OC>
const R& sorted_table_at(const SortedTable<R, RC, OC>& table, std::size_t position) {
  return growvec_get(table.records, growvec_get(table.order, position));
}

template <typename R, std::size_t RC, std::size_t OC>
R& sorted_table_at_mut(SortedTable<R, RC, OC>& table, std::size_t position) {
  return growvec_get_mut(table.records, growvec_get(table.order, position));
}

[[noreturn]] void fatal_record_number_overflow();

// Adds a record that a search did not find, at the search's insertion point.
template <typename R, std::size_t RC, std::size_t OC>
void sorted_table_add(SortedTable<R, RC, OC>& table, std::size_t insertion_point, const R& record) {
  std::size_t number = growvec_len(table.records);
  if (number > UINT32_MAX) fatal_record_number_overflow();
  growvec_insert(table.order, insertion_point, static_cast<std::uint32_t>(number));
  growvec_push(table.records, record);
}

// Rebuilds the table from the records that `keep` accepts, walking key order:
// the new records stand in key order and the new order table is 0, 1, 2, ...
template <typename R, std::size_t RC, std::size_t OC, typename Keep>
void sorted_table_retain(SortedTable<R, RC, OC>& table, Keep&& keep) {
  SortedTable<R, RC, OC> kept;
  for (std::uint32_t number : growvec_iter(table.order)) {
    const R& record = growvec_get(table.records, number);
    if (!keep(record)) continue;
    growvec_push(kept.order, static_cast<std::uint32_t>(growvec_len(kept.records)));
    growvec_push(kept.records, record);
  }
  table = std::move(kept);
}

// Key comparisons as the searches make them: negative, zero or positive.
int compare_index_entries(const IndexEntry& a, const IndexEntry& b);
int compare_mutable_records(const MutableRecord& a, const MutableRecord& b);

// The order table of records added all at once: the numbers 0 .. n - 1 sorted
// by the mutable-record comparison; equal records in any order.
OrderTable32 build_record_order(const GrowVec<MutableRecord, 8>& records);

}  // namespace murv::base
