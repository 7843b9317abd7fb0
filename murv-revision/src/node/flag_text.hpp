#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace murv::revision {

using NamedBits = std::pair<std::string_view, std::uint16_t>;

// "<type>(A | B | 0x..)": walks `names` in order and writes each non-zero named value whose bits
// are all set and not all written yet; bits no name covers follow in lower-case hex ("0x0" for
// an empty set).
std::string named_bits_text(std::string_view type, std::span<const NamedBits> names, std::uint16_t bits);

}  // namespace murv::revision
