#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::storage {

using Context = std::array<std::uint8_t, 16>;
using Partition = std::array<std::uint8_t, 16>;

// A fragment's name: the BLAKE3 hash of its uncompressed content followed by a context that
// the caller chooses. Content stored as a fragment list is named by the hash of its top
// list instead.
struct Address {
  Hash hash{};
  Context context{};

  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};

inline constexpr std::size_t kAddressSize = 48;

std::array<std::uint8_t, kAddressSize> address_bytes(const Address& address);

// "<64 hex>-<32 hex>", lower case.
std::string address_text(const Address& address);
std::string hash_text(const Hash& hash);

// Parses "<64 hex>-<32 hex>" or 64 hex digits alone (a zero context); either case. Nothing
// for any other text.
std::optional<Address> parse_address_text(std::string_view text);
std::optional<Hash> parse_hex_hash(std::string_view text);
std::optional<Context> parse_hex_context(std::string_view text);

// parse_address_text as an error of the storage set: "Invalid address" when the text does not
// parse.
error_set::Result<Address, error_set::StorageError> parse_address(
    std::string_view text, std::source_location where = std::source_location::current());

bool is_zero(const Context& bytes);

}  // namespace murv::storage
