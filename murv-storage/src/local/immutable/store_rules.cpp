#include "murv-storage/src/local/immutable/store_rules.hpp"

#include <algorithm>
#include <limits>
#include <queue>

#include <fmt/format.h>

namespace murv::storage {

std::uint64_t grown_level(std::uint64_t level, std::uint64_t largest, std::uint64_t bucket_limit) {
  if (level >= 256 || bucket_limit == 0 || largest <= bucket_limit) return level;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t product = largest != 0 && level > max / largest ? max : level * largest;
  std::uint64_t n = product / bucket_limit + (product % bucket_limit != 0 ? 1 : 0);
  std::uint64_t grown = n < 2 ? 1 : n < 33 ? 32 : n < 65 ? 64 : n < 129 ? 128 : 256;
  return std::max(grown, level);
}

std::uint64_t checked_percent(std::uint64_t percent, std::uint64_t fallback) {
  return percent >= 1 && percent <= 99 ? percent : fallback;
}

std::uint64_t eviction_bucket_budget(std::uint64_t percent, std::uint64_t capacity, std::uint64_t level) {
  // 128-bit intermediate: percent x capacity must not wrap for large capacities.
  unsigned __int128 product = static_cast<unsigned __int128>(percent) * capacity;
  return static_cast<std::uint64_t>(product / (static_cast<unsigned __int128>(level) * 25600));
}

std::uint64_t eviction_cutoff(std::span<const std::uint64_t> values, std::size_t k) {
  std::priority_queue<std::uint64_t> heap;  // max-heap of the k smallest so far
  for (std::uint64_t v : values) {
    if (heap.size() < k) {
      heap.push(v);
    } else if (v < heap.top()) {
      heap.pop();
      heap.push(v);
    }
  }
  return heap.empty() ? 0 : heap.top();
}

std::array<std::uint8_t, 8> encode_resume_point(std::uint64_t group) {
  std::array<std::uint8_t, 8> bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(group >> (8 * i));
  return bytes;
}

std::optional<std::uint64_t> decode_resume_point(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t group = 0;
  for (int i = 0; i < 8; ++i) group |= std::uint64_t{bytes[i]} << (8 * i);
  return group;
}

std::string quarantine_name(std::uint32_t bucket, std::uint64_t unix_seconds, unsigned attempt) {
  if (attempt == 0) return fmt::format("corrupt.index_{:02x}.{}", bucket & 0xFF, unix_seconds);
  return fmt::format("corrupt.index_{:02x}.{}.{}", bucket & 0xFF, unix_seconds, attempt);
}

bool is_quarantine_name(std::string_view name) { return name.starts_with("corrupt.index_"); }

}  // namespace murv::storage
