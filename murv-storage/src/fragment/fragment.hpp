#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace murv::storage {

// The largest payload of any fragment, the largest content of a fragment that is not a
// fragment list, and the largest chunk.
inline constexpr std::uint64_t FRAGMENT_SIZE_THRESHOLD = 0x40000;

// Bits of Fragment::flags.
namespace fragment_flags {
inline constexpr std::uint32_t kFragmentList = 0x1;
inline constexpr std::uint32_t kLz4 = 0x2;
inline constexpr std::uint32_t kQuenz = 0x4;  // refused in both directions
inline constexpr std::uint32_t kZstd = 0x8;
inline constexpr std::uint32_t kCompressionBits = 0xFE;  // bits 1 to 7 of the low byte
inline constexpr std::uint32_t kObliterated = 0x100;
inline constexpr std::uint32_t kLocalCache = 0x10000;   // bit 16
inline constexpr std::uint32_t kHeaderBit17 = 0x20000;  // bit 17
inline constexpr std::uint32_t kRemoteDurable = 0x40000;
inline constexpr std::uint32_t kHeldLocally = 0x100000;
// Kept by the local write when the remote does not hold the fragment (bit 18 cleared).
inline constexpr std::uint32_t kNotDurableMask = 0x3B03FF;
// Kept by decompression.
inline constexpr std::uint32_t kDecompressedMask = 0x3F0301;
}  // namespace fragment_flags

// The header of a stored fragment.
struct Fragment {
  std::uint32_t flags = 0;
  std::uint32_t size_payload = 0;  // stored bytes (after compression, if any)
  std::uint64_t size_content = 0;  // content bytes the fragment stands for

  bool is_fragment_list() const { return (flags & fragment_flags::kFragmentList) != 0; }
  bool is_compressed() const { return (flags & fragment_flags::kCompressionBits) != 0; }
  bool operator==(const Fragment&) const = default;
};

inline constexpr std::size_t kFragmentHeaderSize = 16;

// The 16-byte little-endian form kept in index records and sent to the server.
std::array<std::uint8_t, kFragmentHeaderSize> encode_fragment(const Fragment& fragment);
Fragment decode_fragment(std::span<const std::uint8_t, kFragmentHeaderSize> bytes);

}  // namespace murv::storage
