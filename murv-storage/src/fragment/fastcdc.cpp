#include "murv-storage/src/fragment/fastcdc.hpp"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "murv-storage/src/fragment/gear_table.hpp"

namespace murv::storage {
namespace {

// The published FastCDC 2020 masks, indexed by their number of one-bits, for the averages
// this system can ask for.
constexpr unsigned kFirstMaskBits = 13;
constexpr std::uint64_t kMasks[] = {
    0x0000d90303530000,  // 13 bits
    0x0000d90313530000,  // 14 bits
    0x0000d90f03530000,  // 15 bits
    0x0000d90303537000,  // 16 bits
    0x0000d90703537000,  // 17 bits
    0x0000d90707537000,  // 18 bits
};

std::uint64_t mask_with_bits(unsigned bits) {
  unsigned index = bits - kFirstMaskBits;
  if (bits < kFirstMaskBits || index >= std::size(kMasks)) std::abort();
  return kMasks[index];
}

}  // namespace

FastCdcParams fastcdc_params(std::size_t min_size, std::size_t avg_size, std::size_t max_size) {
  auto bits = static_cast<unsigned>(std::lround(std::log2(static_cast<double>(avg_size))));
  FastCdcParams params{min_size, avg_size, max_size, mask_with_bits(bits + 1),
                       mask_with_bits(bits - 1), 0, 0};
  params.mask_s_ls = params.mask_s << 1;
  params.mask_l_ls = params.mask_l << 1;
  return params;
}

const FastCdcParams& content_defined_params() {
  static const FastCdcParams params = fastcdc_params(0x8000, 0x10000, 0x40000);
  return params;
}

std::size_t fastcdc_cut(std::span<const std::uint8_t> source, const FastCdcParams& params) {
  std::size_t remaining = source.size();
  if (remaining <= params.min_size) return remaining;
  std::size_t center = params.avg_size;
  if (remaining > params.max_size) {
    remaining = params.max_size;
  } else if (remaining < center) {
    center = remaining;
  }
  const GearTable& gear = gear_table();
  const GearTable& gear_ls = gear_table_shifted();
  const std::uint8_t* bytes = source.data();
  // Two bytes per step: the first through the shifted table, so the hash of the pair equals
  // two single-byte gear steps.
  std::size_t index = params.min_size / 2;
  std::uint64_t hash = 0;
  for (; index < center / 2; ++index) {
    std::size_t a = index * 2;
    hash = (hash << 2) + gear_ls[bytes[a]];
    if ((hash & params.mask_s_ls) == 0) return a;
    hash += gear[bytes[a + 1]];
    if ((hash & params.mask_s) == 0) return a + 1;
  }
  for (; index < remaining / 2; ++index) {
    std::size_t a = index * 2;
    hash = (hash << 2) + gear_ls[bytes[a]];
    if ((hash & params.mask_l_ls) == 0) return a;
    hash += gear[bytes[a + 1]];
    if ((hash & params.mask_l) == 0) return a + 1;
  }
  return remaining;
}

std::vector<std::uint64_t> cut_chain(std::span<const std::uint8_t> content, std::uint64_t start,
                                     std::uint64_t stop, const FastCdcParams& params) {
  std::vector<std::uint64_t> starts{start};
  while (start < stop && start < content.size()) {
    start += fastcdc_cut(content.subspan(start), params);
    starts.push_back(start);
  }
  return starts;
}

CutChainJoiner::CutChainJoiner(std::span<const std::uint8_t> content, std::vector<std::uint64_t> segment_starts,
                               const FastCdcParams& params)
    : content_(content), segment_starts_(std::move(segment_starts)), params_(params) {}

std::vector<std::uint64_t> CutChainJoiner::add_chain(std::vector<std::uint64_t> chain) {
  chains_.push_back(std::move(chain));
  std::vector<std::uint64_t> lengths;
  while (start_ < content_.size()) {
    // The segment whose region holds the current start; its chain may not be here yet.
    auto segment = static_cast<std::size_t>(
        std::upper_bound(segment_starts_.begin(), segment_starts_.end(), start_) - segment_starts_.begin() - 1);
    if (segment >= chains_.size()) break;
    const auto& chain = chains_[segment];
    auto met = std::lower_bound(chain.begin(), chain.end(), start_);
    if (met != chain.end() && *met == start_ && std::next(met) != chain.end()) {
      // The chains meet here: the rest of this segment's chain is the true one.
      for (auto next = std::next(met); next != chain.end(); ++next) {
        lengths.push_back(*next - start_);
        start_ = *next;
      }
      continue;
    }
    std::uint64_t length = fastcdc_cut(content_.subspan(start_), params_);
    lengths.push_back(length);
    start_ += length;
  }
  return lengths;
}

std::vector<std::uint64_t> join_cut_chains(std::span<const std::uint8_t> content,
                                           const std::vector<std::uint64_t>& segment_starts,
                                           const std::vector<std::vector<std::uint64_t>>& chains,
                                           const FastCdcParams& params) {
  CutChainJoiner joiner(content, segment_starts, params);
  std::vector<std::uint64_t> lengths;
  for (const auto& chain : chains) {
    auto more = joiner.add_chain(chain);
    lengths.insert(lengths.end(), more.begin(), more.end());
  }
  return lengths;
}

}  // namespace murv::storage
