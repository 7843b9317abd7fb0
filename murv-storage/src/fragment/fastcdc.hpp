#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace murv::storage {

// FastCDC 2020 cutting parameters with normalisation level 1: the stricter mask (one more
// bit than the average's) applies below the average size, the looser one above it.
struct FastCdcParams {
  std::size_t min_size;
  std::size_t avg_size;
  std::size_t max_size;
  std::uint64_t mask_s;
  std::uint64_t mask_l;
  std::uint64_t mask_s_ls;
  std::uint64_t mask_l_ls;
};

// REQUIRES: min_size <= avg_size <= max_size and avg_size rounds to a power of two between
// 2^14 and 2^17 (the range whose masks are defined).
FastCdcParams fastcdc_params(std::size_t min_size, std::size_t avg_size, std::size_t max_size);

// The parameters of content-defined chunking in this system: 32 KiB / 64 KiB / 256 KiB.
const FastCdcParams& content_defined_params();

// Length of the chunk that starts at the front of `source`: a cut found by the gear hash, or
// min(source size, max_size) when none is found. A source no longer than the minimum size
// is one chunk. Returns 0 only for empty input.
std::size_t fastcdc_cut(std::span<const std::uint8_t> source, const FastCdcParams& params);

// Cutting in parallel. A cut depends only on where its chunk starts, so chains of cuts started
// at the starts of consecutive segments can be computed independently; two chains that ever
// share a chunk start share every cut after it, and chains started at different places meet
// within a few chunks. Joining follows the true chain from the content's start and takes over
// each segment's chain where the two meet, cutting on its own only until they do.

// The chunk starts of the chain that begins at `start`: `start`, then the end of each chunk
// cut, until a chunk begins at or beyond `stop` or the content ends.
std::vector<std::uint64_t> cut_chain(std::span<const std::uint8_t> content, std::uint64_t start,
                                     std::uint64_t stop, const FastCdcParams& params);

// Joins the chains of consecutive segments into the cuts of one pass from the content's start,
// as the chains become available in segment order.
class CutChainJoiner {
 public:
  CutChainJoiner(std::span<const std::uint8_t> content, std::vector<std::uint64_t> segment_starts,
                 const FastCdcParams& params);

  // Hands over the chain of the next segment, in segment order, and returns the chunk lengths
  // that are now known.
  std::vector<std::uint64_t> add_chain(std::vector<std::uint64_t> chain);
  bool done() const { return start_ >= content_.size(); }

 private:
  std::span<const std::uint8_t> content_;
  std::vector<std::uint64_t> segment_starts_;
  std::vector<std::vector<std::uint64_t>> chains_;
  const FastCdcParams& params_;
  std::uint64_t start_ = 0;
};

// The chunk lengths of one pass over the whole content, from the chains of segments that start
// at `segment_starts` (ascending, the first 0).
std::vector<std::uint64_t> join_cut_chains(std::span<const std::uint8_t> content,
                                           const std::vector<std::uint64_t>& segment_starts,
                                           const std::vector<std::vector<std::uint64_t>>& chains,
                                           const FastCdcParams& params);

}  // namespace murv::storage
