#pragma once

#include <span>

#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/state/deprecated_name_table.hpp"
#include "murv-revision/src/state/node_block.hpp"

namespace murv::revision {

// The older stored forms, told apart by their size: 512 slots of 88 bytes after a 128-byte
// header, and 511 slots of 128 bytes with inline names after a 32-byte header.
inline constexpr std::size_t kV2NodeBlockSize = 45'184;
inline constexpr std::size_t kInlineNameBlockSize = 65'440;
inline constexpr std::size_t kInlineNameMaxLength = 43;

enum class NodeBlockForm { Current, InlineNames, V2, Unknown };
NodeBlockForm node_block_form(std::size_t size);

// Whether an inline-name block names some node through the state-wide name table.
bool inline_block_uses_name_table(std::span<const std::uint8_t> bytes);

// A stored block of any form as a current block. Only the bits the header keeps on load stay
// in its flags. The header's counters are checked, since the allocator trusts them; an
// inline-name block gets its names rebuilt (`table` may be null when it names none through it).
error_set::Result<NodeBlockHandle, error_set::StateError> decode_node_block_bytes(
    std::span<const std::uint8_t> bytes, const DeprecatedNameTable* table);

}  // namespace murv::revision
