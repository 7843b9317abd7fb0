#include "murv-storage/src/local/immutable/store_info.hpp"

#include <cstring>

#include <fmt/format.h>

namespace murv::storage {

std::array<std::uint8_t, STORE_INFO_SIZE> encode_store_info(const ImmutableStoreInfo& info) {
  std::array<std::uint8_t, STORE_INFO_SIZE> bytes{};
  std::uint32_t fields[3] = {info.magic, info.version, info.reserved};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
  }
  return bytes;
}

std::expected<ImmutableStoreInfo, StoreInfoFailure> decode_store_info(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < STORE_INFO_SIZE) {
    return std::unexpected(StoreInfoFailure{StoreInfoFailure::Kind::UnexpectedEof,
                                            fmt::format("Info file is {} bytes, expected {}", bytes.size(),
                                                        STORE_INFO_SIZE)});
  }
  auto field = [&](int i) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= std::uint32_t{bytes[4 * i + b]} << (8 * b);
    return v;
  };
  ImmutableStoreInfo info{field(0), field(1), field(2)};
  if (info.magic != STORE_INFO_MAGIC) {
    return std::unexpected(StoreInfoFailure{
        StoreInfoFailure::Kind::InvalidData,
        fmt::format("Info file has invalid magic 0x{:08x}, expected 0x{:08x}", info.magic, STORE_INFO_MAGIC)});
  }
  if (info.version != STORE_INFO_VERSION) {
    // Only a newer program writes another version: the user has to update.
    return std::unexpected(StoreInfoFailure{
        StoreInfoFailure::Kind::NewerVersion,
        fmt::format("Info file has unsupported version {}, expected {}, please update your client to the latest "
                    "version",
                    info.version, STORE_INFO_VERSION)});
  }
  return info;
}

}  // namespace murv::storage
