// The 12-byte info file that marks a folder as an immutable store of the
// current layout: magic "IS_I", version 0, reserved (kept, given no meaning).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace murv::storage {

inline constexpr std::uint32_t STORE_INFO_MAGIC = 0x495F5349;
inline constexpr std::uint32_t STORE_INFO_VERSION = 0;
inline constexpr std::size_t STORE_INFO_SIZE = 12;

struct ImmutableStoreInfo {
  std::uint32_t magic = STORE_INFO_MAGIC;
  std::uint32_t version = STORE_INFO_VERSION;
  std::uint32_t reserved = 0xFFFFFFFF;

  friend bool operator==(const ImmutableStoreInfo&, const ImmutableStoreInfo&) = default;
};

struct StoreInfoFailure {
  enum class Kind { UnexpectedEof, InvalidData, NewerVersion };
  Kind kind;
  std::string message;
};

std::array<std::uint8_t, STORE_INFO_SIZE> encode_store_info(const ImmutableStoreInfo& info);
std::expected<ImmutableStoreInfo, StoreInfoFailure> decode_store_info(std::span<const std::uint8_t> bytes);

}  // namespace murv::storage
