#include "murv-storage/src/pack/packfile_format.hpp"

namespace murv::storage {

std::optional<std::uint32_t> parse_packfile_name(std::string_view name) {
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string packfile_name(std::uint32_t id) { return std::to_string(id); }

}  // namespace murv::storage
