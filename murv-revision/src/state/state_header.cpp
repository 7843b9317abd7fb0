#include "murv-revision/src/state/state_header.hpp"

#include <fmt/format.h>

namespace murv::revision {

void StateHeader::set_other_parent_hash(const StateHash& other) {
  set_hash(kOtherParentAt, other);
  std::uint32_t f = flags();
  set_flags(storage::is_zero_hash(other) ? (f & ~kStateHasOtherParent) : (f | kStateHasOtherParent));
}

error_set::Result<ParsedStateHeader, StateError> parse_state_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != StateHeader::kSize) {
    return error_set::fail_text(fmt::format("unexpected size: slice {} vs buffer {}", bytes.size(), StateHeader::kSize));
  }
  ParsedStateHeader parsed{record_from<StateHeader>(bytes), false};
  if (parsed.header.magic() != kStateHeaderMagic) return error_set::fail_text("Corrupt header");
  const std::uint32_t version = parsed.header.version();
  if (version >= 3 && version <= 4094) return error_set::fail_text(fmt::format("Upgrade format: {}", version));
  if (version != 1 && version != 2) return error_set::fail_text(fmt::format("Invalid format: {}", version));
  parsed.header.set_flags(parsed.header.flags() & kStoredStateFlags);
  parsed.rehash_names = version == 1;
  return parsed;
}

StateHeader header_for_store(StateHeader header) {
  header.set_flags(header.flags() & kStoredStateFlags);
  header.set_u32(StateHeader::kMagicAt, kStateHeaderMagic);
  header.set_u32(StateHeader::kVersionAt, kStateFormatVersion);
  return header;
}

}  // namespace murv::revision
