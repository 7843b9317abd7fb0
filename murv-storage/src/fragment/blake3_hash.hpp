#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace murv::storage {

using Hash = std::array<std::uint8_t, 32>;

// BLAKE3 of a byte sequence (the reference implementation, with its SIMD code paths).
Hash blake3_hash(std::span<const std::uint8_t> bytes);

bool is_zero_hash(const Hash& hash);

}  // namespace murv::storage
