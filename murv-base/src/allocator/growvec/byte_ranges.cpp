#include "murv-base/src/allocator/growvec/byte_ranges.hpp"

#include "murv-base/src/allocator/fatal.hpp"

namespace murv::base {

std::span<std::byte> fill_chain_next(FillChain& chain) {
  while (chain.range < chain.ranges.size() && chain.filled == chain.ranges[chain.range].size()) {
    ++chain.range;
    chain.filled = 0;
  }
  if (chain.range == chain.ranges.size()) return {};
  return chain.ranges[chain.range].subspan(chain.filled);
}

void fill_chain_advance(FillChain& chain, std::size_t count) {
  while (count > 0) {
    std::span<std::byte> rest = fill_chain_next(chain);
    if (rest.empty()) fatal("filled past the end of a fill chain");
    std::size_t step = count < rest.size() ? count : rest.size();
    chain.filled += step;
    count -= step;
  }
}

}  // namespace murv::base
