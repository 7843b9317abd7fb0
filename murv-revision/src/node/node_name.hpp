#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "murv-error-set/src/error_set.hpp"

namespace murv::revision {

inline constexpr std::uint64_t kNodeNameMaxSize = 0x400000;  // NODE_NAME_MAX_SIZE
inline constexpr std::uint64_t kEmptyNameHash = 0x2D06800538D394C2ull;

// Every name read from a block obeys these: empty (the root) or a name that is neither "." nor
// "..", holds no NUL (an inner NUL would cut the name short as a file name) and no separator.
error_set::Result<void, error_set::NodeNameError> check_node_name(std::string_view name);

// XXH3-64 (seed 0) of the name under the full Unicode lower-case mapping, so names that differ only
// in letter case share it. Stored in every node: its value must never change.
std::uint64_t compute_name_hash(std::string_view name);

// The full lower-case form that compute_name_hash hashes.
std::string fold_node_name(std::string_view name);

// Whether two names are the same name up to letter case; used after a hash match so that a
// crafted collision cannot make one name stand for another.
bool node_names_match(std::string_view a, std::string_view b);

// The name [offset, offset + length) of a name table, checked for range, UTF-8 and the rules.
error_set::Result<std::string_view, error_set::NodeNameError> name_in_table(std::span<const std::byte> table,
                                                                            std::uint32_t offset,
                                                                            std::uint32_t length);

}  // namespace murv::revision
