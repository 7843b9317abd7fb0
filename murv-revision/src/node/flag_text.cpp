#include "murv-revision/src/node/flag_text.hpp"

#include <fmt/core.h>

namespace murv::revision {

std::string named_bits_text(std::string_view type, std::span<const NamedBits> names, std::uint16_t bits) {
  std::string out(type);
  out += '(';
  std::uint16_t unwritten = bits;
  bool wrote_any = false;
  for (const auto& [name, value] : names) {
    if (value == 0 || (bits & value) != value || (unwritten & value) == 0) continue;
    if (wrote_any) out += " | ";
    out += name;
    wrote_any = true;
    unwritten &= static_cast<std::uint16_t>(~value);
  }
  if (unwritten != 0 || !wrote_any) {
    if (wrote_any) out += " | ";
    out += fmt::format("0x{:x}", unwritten);
  }
  out += ')';
  return out;
}

}  // namespace murv::revision
