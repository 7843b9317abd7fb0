#include "murv-revision/src/node/node_name.hpp"

#include <unicode/ucasemap.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <memory>

#include "murv-base/src/runtime/fatal.hpp"
#include "murv-error-set/src/text/utf8.hpp"

namespace murv::revision {
namespace {

constexpr std::size_t kAsciiFastPathLimit = 64;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The root locale: no language-specific rules, so the mapping is the same on every machine.
const UCaseMap* root_case_map() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* created = ucasemap_open("", 0, &status);
    if (U_FAILURE(status) || created == nullptr) base::fatal_stop("cannot open the Unicode case mapping");
    return created;
  }();
  return map;
}

std::uint64_t hash_bytes(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace

std::string fold_node_name(std::string_view name) {
  if (is_ascii(name)) {
    std::string folded(name);
    for (char& c : folded) c = ascii_lower(c);
    return folded;
  }
  std::string folded(name.size() + 16, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = ucasemap_utf8ToLower(root_case_map(), folded.data(), static_cast<int32_t>(folded.size()),
                                                name.data(), static_cast<int32_t>(name.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      folded.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(name);  // unreachable for bounded input; keep the bytes
    folded.resize(static_cast<std::size_t>(needed));
    return folded;
  }
}

std::uint64_t compute_name_hash(std::string_view name) {
  if (name.empty()) return kEmptyNameHash;
  if (name.size() <= kAsciiFastPathLimit) {
    // Eight bytes at a time: A-Z gain 0x20, and any byte of 0x80 or above sends the name to
    // the Unicode path.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::array<std::uint64_t, kAsciiFastPathLimit / 8> words{};
    std::memcpy(words.data(), name.data(), name.size());
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < (name.size() + 7) / 8; ++i) {
      const std::uint64_t word = words[i];
      high |= word;
      const std::uint64_t low7 = word & ~kHighBits;
      const std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');
      const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');
      words[i] = word | (((from_a ^ above_z) & kHighBits) >> 2);
    }
    if ((high & kHighBits) == 0) return XXH3_64bits(words.data(), name.size());
  }
  return hash_bytes(fold_node_name(name));
}

bool node_names_match(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return fold_node_name(a) == fold_node_name(b);
}

error_set::Result<void, error_set::NodeNameError> check_node_name(std::string_view name) {
  if (name.empty()) return {};
  const bool refused = name == "." || name == ".." || name.find_first_of(std::string_view("\0/\\", 3)) !=
                                                          std::string_view::npos;
  if (refused) return error_set::fail(error_set::InvalidArguments{fmt::format("invalid node name: {}", name)});
  return {};
}

error_set::Result<std::string_view, error_set::NodeNameError> name_in_table(std::span<const std::byte> table,
                                                                            std::uint32_t offset,
                                                                            std::uint32_t length) {
  if (std::uint64_t{offset} + length > table.size()) {
    return error_set::fail(error_set::InvalidArguments{fmt::format(
        "node name offset {} + length {} exceeds name table size {}", offset, length, table.size())});
  }
  const std::string_view name(reinterpret_cast<const char*>(table.data()) + offset, length);
  if (!error_set::is_valid_utf8(name)) {
    return std::unexpected(error_set::wrap_error_with_message<error_set::NodeNameError>(
        error_set::StringError{"invalid utf-8 sequence"}, "Node name"));
  }
  MURV_TRY(check_node_name(name));
  return name;
}

}  // namespace murv::revision
