#pragma once

#include <array>
#include <cstdint>

namespace murv::storage {

using GearTable = std::array<std::uint64_t, 256>;

// The FastCDC 2020 gear table: entry i is the first 8 bytes, read big-endian, of the MD5
// digest of 64 bytes that all equal i. Computed once, on first use.
const GearTable& gear_table();

// The same table with every entry shifted left by one bit, for the two-bytes-per-step loop.
const GearTable& gear_table_shifted();

}  // namespace murv::storage
