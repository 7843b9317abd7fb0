#pragma once

// Listing the records of one kind in a mutable-store bucket. The kind is key
// byte 2 and the table is sorted by the whole key, so records of a kind lie in
// one stretch per value of key bytes 0-1: each such run is found by binary
// search, the kind by binary search inside it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>

#include "murv-base/src/allocator/growvec/sorted_table.hpp"
#include "murv-error-set/src/traced/forward.hpp"

namespace murv::base {

inline constexpr const char* kListSendFailed = "Failed to send mutable store entry while listing";
inline constexpr std::size_t kKindByte = 2;  // within the key

// What a listing sends: key (32 bytes), then value (32 bytes).
using ListedEntry = std::array<std::uint8_t, 64>;

enum class KindStep : std::uint8_t { kind_differs, kind_matched };

// One step of a listing at order position k. A record of another kind reports
// kind_differs. A record of the wanted kind is sent when the filter is all
// zero or equals its qualifier, and reports kind_matched either way.
// `send(const ListedEntry&)` answers false once the receiver is gone, which
// fails the step with an Internal error.
template <error_set::ErrorSetType S, MutableRecordLayout R, std::size_t RC, std::size_t OC, typename Send>
std::expected<KindStep, S> list_kind_step(const SortedTable<R, RC, OC>& table, std::size_t k, std::uint8_t kind,
                                          std::span<const std::uint8_t, 16> filter, Send&& send) {
  using namespace sorted_table_detail;
  const std::uint8_t* record = bytes_of(sorted_table_at(table, k));
  if (record[kMutableKey + kKindByte] != kind) return KindStep::kind_differs;
  static constexpr std::array<std::uint8_t, 16> kNoFilter{};
  bool filtered = std::memcmp(filter.data(), kNoFilter.data(), 16) != 0;
  if (filtered && std::memcmp(filter.data(), record + kMutableQualifier, 16) != 0) return KindStep::kind_matched;
  ListedEntry entry;
  std::memcpy(entry.data(), record + kMutableKey, 64);
  if (!send(static_cast<const ListedEntry&>(entry))) {
    return std::unexpected(error_set::internal_error_from_text<S>(kListSendFailed));
  }
  return KindStep::kind_matched;
}

// Sends every record of `kind` that passes the filter: runs in ascending key
// order; inside a run the record the search hit first, then those to its left,
// then those to its right.
template <error_set::ErrorSetType S, MutableRecordLayout R, std::size_t RC, std::size_t OC, typename Send>
std::expected<void, S> list_kind(const SortedTable<R, RC, OC>& table, std::uint8_t kind,
                                 std::span<const std::uint8_t, 16> filter, Send&& send) {
  using namespace sorted_table_detail;
  auto key_at = [&](std::size_t k) { return bytes_of(sorted_table_at(table, k)) + kMutableKey; };
  const std::size_t n = growvec_len(table.order);
  std::size_t run_start = 0;
  while (run_start < n) {
    // The run of records sharing key bytes 0-1 with the first one.
    const std::uint8_t* prefix = key_at(run_start);
    std::size_t lo = run_start + 1, hi = n;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (std::memcmp(key_at(mid), prefix, 2) == 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const std::size_t run_end = lo;

    // Any record of the kind inside the run.
    lo = run_start;
    hi = run_end;
    std::size_t hit = run_end;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      std::uint8_t probe = key_at(mid)[kKindByte];
      if (probe == kind) {
        hit = mid;
        break;
      }
      if (probe < kind) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (hit != run_end) {
      auto step = [&](std::size_t k) { return list_kind_step<S>(table, k, kind, filter, send); };
      auto first = step(hit);
      if (!first) return std::unexpected(std::move(first).error());
      for (std::size_t k = hit; k > run_start;) {
        auto result = step(--k);
        if (!result) return std::unexpected(std::move(result).error());
        if (*result == KindStep::kind_differs) break;
      }
      for (std::size_t k = hit + 1; k < run_end; ++k) {
        auto result = step(k);
        if (!result) return std::unexpected(std::move(result).error());
        if (*result == KindStep::kind_differs) break;
      }
    }
    run_start = run_end;
  }
  return {};
}

}  // namespace murv::base
