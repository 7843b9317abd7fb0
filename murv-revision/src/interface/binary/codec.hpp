#pragma once

// The compact binary form of call records: little-endian fixed-width
// integers, one-byte variant indexes, u32 length and count prefixes. Both ends
// of the service protocol are ours, so the form has no names, no padding and
// no per-record version.

#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

namespace murv::revision::binary {

struct DecodeError {
  std::string message;
};

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}
  void u8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void u16(std::uint16_t value) { little_endian(value, 2); }
  void u32(std::uint32_t value) { little_endian(value, 4); }
  void u64(std::uint64_t value) { little_endian(value, 8); }
  void raw(const void* bytes, std::size_t count) { out_.append(static_cast<const char*>(bytes), count); }
  // False when the length does not fit the u32 prefix.
  bool length(std::uint64_t value);
  std::string& output() { return out_; }

 private:
  void little_endian(std::uint64_t value, int width) {
    for (int k = 0; k < width; ++k) out_.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  }
  std::string& out_;
};

class Decoder {
 public:
  explicit Decoder(std::string_view input) : input_(input) {}
  std::expected<std::uint8_t, DecodeError> u8();
  std::expected<std::uint16_t, DecodeError> u16();
  std::expected<std::uint32_t, DecodeError> u32();
  std::expected<std::uint64_t, DecodeError> u64();
  // A view of the next `count` bytes.
  std::expected<std::string_view, DecodeError> raw(std::size_t count);
  // A u32 count of elements that each take at least `min_element_bytes`;
  // refused before anything is allocated when the bytes left cannot hold them.
  std::expected<std::uint32_t, DecodeError> count(std::size_t min_element_bytes);
  std::size_t remaining() const { return input_.size() - pos_; }
  std::size_t offset() const { return pos_; }
  // Nothing may follow a whole message.
  std::expected<void, DecodeError> finish() const;

 private:
  std::expected<std::uint64_t, DecodeError> little_endian(int width);
  std::string_view input_;
  std::size_t pos_ = 0;
};

}  // namespace murv::revision::binary
