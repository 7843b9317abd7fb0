#pragma once

#include <cstddef>
#include <cstdint>

namespace murv::storage {

inline void store_le32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void store_le64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t load_le32(const std::uint8_t* in) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

inline std::uint64_t load_le64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

inline void store_le32(std::byte* out, std::uint32_t value) {
  store_le32(reinterpret_cast<std::uint8_t*>(out), value);
}

inline std::uint32_t load_le32(const std::byte* in) {
  return load_le32(reinterpret_cast<const std::uint8_t*>(in));
}

}  // namespace murv::storage
