#pragma once
// On-disk shape of pack files: headerless files of payloads laid back to back,
// named by their id in decimal. Where a payload lies is known only to the index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murv::storage {

// A pack file takes no further appends once it has reached 3 GiB; with payloads of
// at most 256 KiB every offset then still fits in 32 bits.
inline constexpr std::uint64_t PACKFILE_FULL_SIZE = 0xC0000000ULL;

constexpr bool packfile_is_full(std::uint64_t size) { return (size >> 30) >= 3; }

// The id a directory entry names: an unsigned 32-bit decimal number, digits only
// after one optional '+', leading zeros allowed. Anything else is not a pack file.
std::optional<std::uint32_t> parse_packfile_name(std::string_view name);

// "1", "2", ... "10": the id in decimal without leading zeros.
std::string packfile_name(std::uint32_t id);

}  // namespace murv::storage
