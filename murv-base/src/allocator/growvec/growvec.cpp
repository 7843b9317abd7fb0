#include "murv-base/src/allocator/growvec/growvec.hpp"

#include <fmt/format.h>

#include <string>

namespace murv::base {

void fatal_chunk_allocation_failure() { fatal("Unable to allocate memory for heap boxed item"); }

void fatal_insertion_index(std::size_t index, std::size_t len) {
  fatal(fmt::format("insertion index (is {}) should be <= len (is {})", index, len));
}

std::size_t growvec_bytes_left(const FillChain& chain) {
  std::size_t left = 0;
  for (std::size_t r = chain.range; r < chain.ranges.size(); ++r) left += chain.ranges[r].size();
  if (chain.range < chain.ranges.size()) left -= chain.filled;
  return left;
}

}  // namespace murv::base
