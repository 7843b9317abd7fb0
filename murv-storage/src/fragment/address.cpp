#include "murv-storage/src/fragment/address.hpp"

#include <algorithm>
#include <cstring>

namespace murv::storage {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex(std::string& out, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0xF]);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_hex(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  std::array<std::uint8_t, N> bytes;
  for (std::size_t i = 0; i < N; ++i) {
    int high = hex_value(text[2 * i]);
    int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

}  // namespace

std::array<std::uint8_t, kAddressSize> address_bytes(const Address& address) {
  std::array<std::uint8_t, kAddressSize> bytes;
  std::memcpy(bytes.data(), address.hash.data(), address.hash.size());
  std::memcpy(bytes.data() + address.hash.size(), address.context.data(), address.context.size());
  return bytes;
}

std::string address_text(const Address& address) {
  std::string text;
  text.reserve(97);
  append_hex(text, address.hash.data(), address.hash.size());
  text.push_back('-');
  append_hex(text, address.context.data(), address.context.size());
  return text;
}

std::string hash_text(const Hash& hash) {
  std::string text;
  text.reserve(64);
  append_hex(text, hash.data(), hash.size());
  return text;
}

std::optional<Hash> parse_hex_hash(std::string_view text) { return parse_hex<32>(text); }

std::optional<Context> parse_hex_context(std::string_view text) { return parse_hex<16>(text); }

std::optional<Address> parse_address_text(std::string_view text) {
  Address address;
  auto hash = parse_hex_hash(text.substr(0, 64));
  if (!hash) return std::nullopt;
  address.hash = *hash;
  if (text.size() == 64) return address;
  if (text[64] != '-') return std::nullopt;
  auto context = parse_hex_context(text.substr(65));
  if (!context) return std::nullopt;
  address.context = *context;
  return address;
}

error_set::Result<Address, error_set::StorageError> parse_address(std::string_view text,
                                                                   std::source_location where) {
  if (auto address = parse_address_text(text)) return *address;
  return std::unexpected(error_set::internal_error_from_text<error_set::StorageError>("Invalid address", where));
}

bool is_zero(const Context& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace murv::storage
