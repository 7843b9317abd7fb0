#include "murv-storage/src/fragment/fragment_list.hpp"

#include <cstring>

#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::storage {

void write_list_entry(std::uint8_t* out, const FragmentListEntry& entry) {
  std::memcpy(out, entry.hash.data(), entry.hash.size());
  store_le64(out + entry.hash.size(), entry.offset_content);
}

FragmentListEntry read_list_entry(const std::uint8_t* in) {
  FragmentListEntry entry;
  std::memcpy(entry.hash.data(), in, entry.hash.size());
  entry.offset_content = load_le64(in + entry.hash.size());
  return entry;
}

}  // namespace murv::storage
