#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace murv::storage {

// A half-open byte range of content; an end below the start is an empty range.
struct ContentRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  std::uint64_t length() const { return end > start ? end - start : 0; }
  bool empty() const { return end <= start; }
  bool operator==(const ContentRange&) const = default;
};

// The part of `range` that content of `size` bytes holds: [min(start, size),
// max(min(end, size), start')); the whole content without a range.
inline ContentRange clamp_range(const std::optional<ContentRange>& range, std::uint64_t size) {
  if (!range) return {0, size};
  const std::uint64_t start = std::min(range->start, size);
  return {start, std::max(std::min(range->end, size), start)};
}

}  // namespace murv::storage
