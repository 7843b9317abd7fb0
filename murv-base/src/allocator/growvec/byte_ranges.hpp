#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace murv::base {

// Byte ranges written as one sequence: range k goes to the file offset equal
// to the sum of the sizes before it.
using ByteRanges = std::vector<std::span<const std::byte>>;

// Writable ranges filled in order by one read, with the position reached so far.
// A read continues in the same range after a partial fill.
struct FillChain {
  std::vector<std::span<std::byte>> ranges;
  std::size_t range = 0;   // first range not yet completely filled
  std::size_t filled = 0;  // bytes already filled in that range
};

// The part of the chain's current range still to fill; empty once the chain is full.
std::span<std::byte> fill_chain_next(FillChain& chain);

// Records that `count` more bytes were filled, moving across ranges as needed.
// REQUIRES: count <= the bytes left.
void fill_chain_advance(FillChain& chain, std::size_t count);

}  // namespace murv::base
