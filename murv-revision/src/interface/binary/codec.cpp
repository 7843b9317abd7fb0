#include "murv-revision/src/interface/binary/codec.hpp"

#include <fmt/format.h>

namespace murv::revision::binary {

bool Encoder::length(std::uint64_t value) {
  if (value > UINT32_MAX) return false;
  u32(static_cast<std::uint32_t>(value));
  return true;
}

std::expected<std::uint64_t, DecodeError> Decoder::little_endian(int width) {
  if (remaining() < static_cast<std::size_t>(width)) {
    return std::unexpected(DecodeError{fmt::format("input ends at byte {} inside a {}-byte number", pos_, width)});
  }
  std::uint64_t value = 0;
  for (int k = 0; k < width; ++k) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(input_[pos_ + k])) << (8 * k);
  pos_ += static_cast<std::size_t>(width);
  return value;
}

std::expected<std::uint8_t, DecodeError> Decoder::u8() {
  auto value = little_endian(1);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint8_t>(*value);
}

std::expected<std::uint16_t, DecodeError> Decoder::u16() {
  auto value = little_endian(2);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint16_t>(*value);
}

std::expected<std::uint32_t, DecodeError> Decoder::u32() {
  auto value = little_endian(4);
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}

std::expected<std::uint64_t, DecodeError> Decoder::u64() { return little_endian(8); }

std::expected<std::string_view, DecodeError> Decoder::raw(std::size_t count) {
  if (remaining() < count) {
    return std::unexpected(
        DecodeError{fmt::format("length {} at byte {} exceeds the {} bytes left", count, pos_, remaining())});
  }
  std::string_view bytes = input_.substr(pos_, count);
  pos_ += count;
  return bytes;
}

std::expected<std::uint32_t, DecodeError> Decoder::count(std::size_t min_element_bytes) {
  const std::size_t at = pos_;
  auto value = u32();
  if (!value) return value;
  const std::size_t least = min_element_bytes == 0 ? 1 : min_element_bytes;
  if (*value > remaining() / least) {
    return std::unexpected(
        DecodeError{fmt::format("count {} at byte {} exceeds the {} bytes left", *value, at, remaining())});
  }
  return value;
}

std::expected<void, DecodeError> Decoder::finish() const {
  if (remaining() != 0) return std::unexpected(DecodeError{fmt::format("{} trailing bytes after the message", remaining())});
  return {};
}

}  // namespace murv::revision::binary
