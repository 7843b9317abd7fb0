#include "murv-storage/src/fragment/fragment.hpp"

#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::storage {

std::array<std::uint8_t, kFragmentHeaderSize> encode_fragment(const Fragment& fragment) {
  std::array<std::uint8_t, kFragmentHeaderSize> bytes;
  store_le32(bytes.data(), fragment.flags);
  store_le32(bytes.data() + 4, fragment.size_payload);
  store_le64(bytes.data() + 8, fragment.size_content);
  return bytes;
}

Fragment decode_fragment(std::span<const std::uint8_t, kFragmentHeaderSize> bytes) {
  return Fragment{load_le32(bytes.data()), load_le32(bytes.data() + 4), load_le64(bytes.data() + 8)};
}

}  // namespace murv::storage
