#pragma once

// Sorted record tables: a store bucket kept as its records in arrival order
// plus an order table of 32-bit record numbers in key order. Records never
// move; keeping the table sorted only moves 4-byte numbers.
//
// REQUIRES: the caller holds the lock that guards the bucket.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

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
  hash = 1,                    // the hash alone
  hash_qualifier = 2,          // hash, then qualifier
  hash_qualifier_context = 3,  // the whole key
};

// Any plain record in the stored layout of an index entry or a mutable record
// works with the routines below: the stores may keep their own named fields.
template <typename R>
concept IndexEntryLayout = std::is_trivially_copyable_v<R> && sizeof(R) == 96;
template <typename R>
concept MutableRecordLayout = std::is_trivially_copyable_v<R> && sizeof(R) == 80;

namespace sorted_table_detail {

inline constexpr std::size_t kHash = 0, kContext = 32, kQualifier = 48;       // index entry
inline constexpr std::size_t kMutableQualifier = 0, kMutableKey = 16, kMutableValue = 48;  // mutable record
inline constexpr std::size_t kInsertionSortLimit = 20;

template <typename R>
const std::uint8_t* bytes_of(const R& record) {
  return reinterpret_cast<const std::uint8_t*>(&record);
}

// Byte-string comparison: unsigned bytes, the first most significant.
inline int compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) { return std::memcmp(a, b, size); }

}  // namespace sorted_table_detail

// status: how many key parts of the best probe matched (0 to 3). position: the
// order position of the match, or the remembered partial match, else 0.
// insertion_point: where a missing key belongs in `order`.
struct IndexSearch {
  std::size_t position = 0;
  std::size_t insertion_point = 0;
  std::uint8_t status = 0;
};

// position: the order position when found, else the insertion point.
// value: the record's value when found, else all zero.
struct MutableSearch {
  bool found = false;
  std::array<std::uint8_t, 32> value{};
  std::size_t position = 0;
};

// The record standing at `position` in key order.
template <typename R, std::size_t RC, std::size_t OC>
const R& sorted_table_at(const SortedTable<R, RC, OC>& table, std::size_t position) {
  return growvec_get(table.records, growvec_get(table.order, position));
}

template <typename R, std::size_t RC, std::size_t OC>
R& sorted_table_at_mut(SortedTable<R, RC, OC>& table, std::size_t position) {
  return growvec_get_mut(table.records, growvec_get(table.order, position));
}

// Key comparisons as the searches make them: negative, zero or positive.
template <IndexEntryLayout R>
int compare_index_entries(const R& a, const R& b) {
  using namespace sorted_table_detail;
  const std::uint8_t* x = bytes_of(a);
  const std::uint8_t* y = bytes_of(b);
  if (int c = compare(x + kHash, y + kHash, 32)) return c;
  if (int c = compare(x + kQualifier, y + kQualifier, 16)) return c;
  return compare(x + kContext, y + kContext, 16);
}

template <MutableRecordLayout R>
int compare_mutable_records(const R& a, const R& b) {
  using namespace sorted_table_detail;
  const std::uint8_t* x = bytes_of(a);
  const std::uint8_t* y = bytes_of(b);
  if (int c = compare(x + kMutableKey, y + kMutableKey, 32)) return c;
  return compare(x + kMutableQualifier, y + kMutableQualifier, 16);
}

// Binary search of an index bucket. Mode 1 stops at the first probe with the
// hash; mode 2 at the first with hash and qualifier, else reports the first
// probe that had the hash; mode 3 (and any other value) at the exact key, else
// reports the best partial match: the first probe with the hash, replaced once
// by the first with hash and qualifier.
template <IndexEntryLayout R, std::size_t RC, std::size_t OC>
IndexSearch growvec_search(const SortedTable<R, RC, OC>& table, std::span<const std::uint8_t, 32> hash,
                           std::span<const std::uint8_t, 16> qualifier, std::span<const std::uint8_t, 16> context,
                           IndexSearchMode mode) {
  using namespace sorted_table_detail;
  IndexSearch result;
  std::size_t lo = 0;
  std::size_t hi = growvec_len(table.records);
  std::uint8_t partial = 0;  // 1: a probe had the hash; 2: one had hash and qualifier
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const std::uint8_t* probe = bytes_of(sorted_table_at(table, mid));
    int c = compare(hash.data(), probe + kHash, 32);
    if (c == 0) {
      if (mode == IndexSearchMode::hash) {
        return {mid, lo, 1};
      }
      if (partial == 0) {
        partial = 1;
        result.position = mid;
      }
      c = compare(qualifier.data(), probe + kQualifier, 16);
      if (c == 0) {
        if (mode == IndexSearchMode::hash_qualifier) return {mid, lo, 2};
        if (partial < 2) {
          partial = 2;
          result.position = mid;
        }
        c = compare(context.data(), probe + kContext, 16);
        if (c == 0) return {mid, lo, 3};
      }
    }
    if (c > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  result.status = partial;
  if (partial == 0) result.position = 0;
  result.insertion_point = lo;
  return result;
}

// Binary search of a mutable-store bucket by key, then qualifier.
template <MutableRecordLayout R, std::size_t RC, std::size_t OC>
MutableSearch growvec_search(const SortedTable<R, RC, OC>& table, std::span<const std::uint8_t, 32> key,
                             std::span<const std::uint8_t, 16> qualifier) {
  using namespace sorted_table_detail;
  MutableSearch result;
  std::size_t lo = 0;
  std::size_t hi = growvec_len(table.records);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const std::uint8_t* probe = bytes_of(sorted_table_at(table, mid));
    int c = compare(key.data(), probe + kMutableKey, 32);
    if (c == 0) c = compare(qualifier.data(), probe + kMutableQualifier, 16);
    if (c == 0) {
      result.found = true;
      std::memcpy(result.value.data(), probe + kMutableValue, 32);
      result.position = mid;
      return result;
    }
    if (c > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  result.position = lo;
  return result;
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

// The order table of records added all at once: the numbers 0 .. n - 1 sorted
// by the mutable-record comparison (insertion sort up to 20 records); equal
// records in any order.
template <std::size_t OC = 32, MutableRecordLayout R, std::size_t RC>
GrowVec<std::uint32_t, OC> build_record_order(const GrowVec<R, RC>& records) {
  std::size_t n = growvec_len(records);
  if (n > std::size_t{UINT32_MAX} + 1) fatal_record_number_overflow();
  std::vector<std::uint32_t> numbers(n);
  for (std::size_t i = 0; i < n; ++i) numbers[i] = static_cast<std::uint32_t>(i);
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    return compare_mutable_records(growvec_get(records, a), growvec_get(records, b)) < 0;
  };
  if (n <= sorted_table_detail::kInsertionSortLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      std::uint32_t moving = numbers[i];
      std::size_t j = i;
      for (; j > 0 && less(moving, numbers[j - 1]); --j) numbers[j] = numbers[j - 1];
      numbers[j] = moving;
    }
  } else {
    std::sort(numbers.begin(), numbers.end(), less);
  }
  GrowVec<std::uint32_t, OC> order;
  for (std::uint32_t number : numbers) growvec_push(order, number);
  return order;
}

}  // namespace murv::base
