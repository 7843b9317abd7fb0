#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace murv::storage {

// How content above one fragment is cut: content-defined (FastCDC 2020, 32 KiB / 64 KiB /
// 256 KiB) when fixed_size is 0, else pieces of fixed_size bytes (1 to 0x40000).
struct ChunkingMode {
  std::uint64_t fixed_size = 0;

  // 0 selects content-defined chunking; any other value v fixed chunks of min(v, 0x40000).
  static ChunkingMode from_fixed_chunk_size(std::uint64_t fixed_chunk_size);
  bool content_defined() const { return fixed_size == 0; }
  bool operator==(const ChunkingMode&) const = default;
};

struct ChunkRange {
  std::uint64_t start;
  std::uint64_t end;
  bool operator==(const ChunkRange&) const = default;
};

// Length of the next chunk at the front of `rest`, or nothing when it cannot be cut yet:
// unless `at_end`, a cut needs a full maximum chunk (0x40000 bytes) behind its start, and a
// fixed chunk a full size, so that cutting a window gives the cuts of one pass over the whole
// content. Also nothing for empty `rest`.
std::optional<std::size_t> next_chunk_length(std::span<const std::uint8_t> rest, ChunkingMode mode,
                                             bool at_end);

// The chunks of content held in memory, in order, covering it without gap or overlap.
std::vector<ChunkRange> chunk_ranges(std::span<const std::uint8_t> content, ChunkingMode mode);

// Cuts `content` one range at a time, so that work on the first chunks can start before the
// whole content has been cut.
class ChunkRangeCutter {
 public:
  ChunkRangeCutter(std::span<const std::uint8_t> content, ChunkingMode mode)
      : content_(content), mode_(mode) {}
  std::optional<ChunkRange> next();

 private:
  std::span<const std::uint8_t> content_;
  ChunkingMode mode_;
  std::uint64_t position_ = 0;
};

}  // namespace murv::storage
