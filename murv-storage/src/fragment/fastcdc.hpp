#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace murv::storage
