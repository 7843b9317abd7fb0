#include "murv-storage/src/fragment/gear_table.hpp"

#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>

namespace murv::storage {
namespace {

std::uint64_t gear_entry(unsigned i) {
  std::uint8_t input[64];
  std::memset(input, static_cast<int>(i), sizeof input);
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  // MD5 over 64 bytes cannot fail short of a broken crypto library; the table is a fixed
  // definition, so there is nothing sensible to carry on with.
  if (EVP_Digest(input, sizeof input, digest, &digest_length, EVP_md5(), nullptr) != 1 ||
      digest_length != 16) {
    std::abort();
  }
  std::uint64_t value = 0;
  for (int b = 0; b < 8; ++b) value = (value << 8) | digest[b];
  return value;
}

GearTable build_table() {
  GearTable table;
  for (unsigned i = 0; i < table.size(); ++i) table[i] = gear_entry(i);
  return table;
}

}  // namespace

const GearTable& gear_table() {
  static const GearTable table = build_table();
  return table;
}

const GearTable& gear_table_shifted() {
  static const GearTable table = [] {
    GearTable shifted = gear_table();
    for (auto& entry : shifted) entry <<= 1;
    return shifted;
  }();
  return table;
}

}  // namespace murv::storage
