#include "murv-storage/src/fragment/chunk_boundaries.hpp"

#include <algorithm>

#include "murv-storage/src/fragment/fastcdc.hpp"
#include "murv-storage/src/fragment/fragment.hpp"

namespace murv::storage {

ChunkingMode ChunkingMode::from_fixed_chunk_size(std::uint64_t fixed_chunk_size) {
  return ChunkingMode{std::min<std::uint64_t>(fixed_chunk_size, FRAGMENT_SIZE_THRESHOLD)};
}

std::optional<std::size_t> next_chunk_length(std::span<const std::uint8_t> rest, ChunkingMode mode,
                                             bool at_end) {
  if (rest.empty()) return std::nullopt;
  if (!mode.content_defined()) {
    if (rest.size() < mode.fixed_size && !at_end) return std::nullopt;
    return std::min<std::size_t>(rest.size(), mode.fixed_size);
  }
  if (rest.size() < FRAGMENT_SIZE_THRESHOLD && !at_end) return std::nullopt;
  return fastcdc_cut(rest, content_defined_params());
}

std::optional<ChunkRange> ChunkRangeCutter::next() {
  auto length = next_chunk_length(content_.subspan(position_), mode_, true);
  if (!length) return std::nullopt;
  ChunkRange range{position_, position_ + *length};
  position_ = range.end;
  return range;
}

std::vector<ChunkRange> chunk_ranges(std::span<const std::uint8_t> content, ChunkingMode mode) {
  std::vector<ChunkRange> ranges;
  ChunkRangeCutter cutter(content, mode);
  while (auto range = cutter.next()) ranges.push_back(*range);
  return ranges;
}

}  // namespace murv::storage
