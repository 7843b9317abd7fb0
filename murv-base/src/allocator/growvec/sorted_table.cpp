#include "murv-base/src/allocator/growvec/sorted_table.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "murv-base/src/allocator/fatal.hpp"

namespace murv::base {

namespace {

// Byte-string comparison: unsigned bytes, the first most significant.
template <std::size_t Size>
int compare_bytes(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a, b, Size);
}

constexpr std::size_t kInsertionSortLimit = 20;

}  // namespace

void fatal_record_number_overflow() { fatal("sorted table holds more records than 32-bit numbers can name"); }

int compare_index_entries(const IndexEntry& a, const IndexEntry& b) {
  if (int c = compare_bytes<32>(a.hash.data(), b.hash.data())) return c;
  if (int c = compare_bytes<16>(a.qualifier.data(), b.qualifier.data())) return c;
  return compare_bytes<16>(a.context.data(), b.context.data());
}

int compare_mutable_records(const MutableRecord& a, const MutableRecord& b) {
  if (int c = compare_bytes<32>(a.key.data(), b.key.data())) return c;
  return compare_bytes<16>(a.qualifier.data(), b.qualifier.data());
}

IndexSearch growvec_search(const IndexTable& table, std::span<const std::uint8_t, 32> hash,
                           std::span<const std::uint8_t, 16> qualifier, std::span<const std::uint8_t, 16> context,
                           IndexSearchMode mode) {
  IndexSearch result;
  std::size_t lo = 0;
  std::size_t hi = growvec_len(table.records);
  // The partial match remembered for the result: 1 = hash, 2 = hash and qualifier.
  std::uint8_t partial = 0;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const IndexEntry& probe = sorted_table_at(table, mid);
    int c = compare_bytes<32>(hash.data(), probe.hash.data());
    if (c == 0) {
      if (mode == IndexSearchMode::hash) {
        result.status = 1;
        result.position = mid;
        result.insertion_point = lo;
        return result;
      }
      if (partial == 0) {
        partial = 1;
        result.position = mid;
      }
      c = compare_bytes<16>(qualifier.data(), probe.qualifier.data());
      if (c == 0) {
        if (mode == IndexSearchMode::hash_qualifier) {
          result.status = 2;
          result.position = mid;
          result.insertion_point = lo;
          return result;
        }
        if (partial < 2) {
          partial = 2;
          result.position = mid;
        }
        c = compare_bytes<16>(context.data(), probe.context.data());
        if (c == 0) {
          result.status = 3;
          result.position = mid;
          result.insertion_point = lo;
          return result;
        }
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

MutableSearch growvec_search(const MutableTable& table, std::span<const std::uint8_t, 32> key,
                             std::span<const std::uint8_t, 16> qualifier) {
  MutableSearch result;
  std::size_t lo = 0;
  std::size_t hi = growvec_len(table.records);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const MutableRecord& probe = sorted_table_at(table, mid);
    int c = compare_bytes<32>(key.data(), probe.key.data());
    if (c == 0) c = compare_bytes<16>(qualifier.data(), probe.qualifier.data());
    if (c == 0) {
      result.found = true;
      result.value = probe.value;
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

OrderTable32 build_record_order(const GrowVec<MutableRecord, 8>& records) {
  std::size_t n = growvec_len(records);
  if (n > std::size_t{UINT32_MAX} + 1) fatal_record_number_overflow();
  std::vector<std::uint32_t> numbers(n);
  for (std::size_t i = 0; i < n; ++i) numbers[i] = static_cast<std::uint32_t>(i);
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    return compare_mutable_records(growvec_get(records, a), growvec_get(records, b)) < 0;
  };
  if (n <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      std::uint32_t moving = numbers[i];
      std::size_t j = i;
      for (; j > 0 && less(moving, numbers[j - 1]); --j) numbers[j] = numbers[j - 1];
      numbers[j] = moving;
    }
  } else {
    std::sort(numbers.begin(), numbers.end(), less);
  }
  OrderTable32 order;
  for (std::uint32_t number : numbers) growvec_push(order, number);
  return order;
}

}  // namespace murv::base
