#include "murv-revision/src/state/delta_block.hpp"

#include "murv-revision/src/node/node_flags.hpp"
#include "murv-revision/src/state/fixed_record.hpp"

namespace murv::revision {
namespace {

bool staged_with(std::uint16_t flags, std::uint16_t staged_action) { return (flags & staged_action) == staged_action; }

}  // namespace

DeltaEntry delta_entry_for(std::uint32_t node, std::uint16_t node_flags) {
  DeltaEntry entry{node, static_cast<std::uint16_t>(ChangeAction::Keep), 0};
  if (staged_with(node_flags, NodeFlags::StagedDelete)) {
    entry.action = static_cast<std::uint16_t>(ChangeAction::Delete);
  } else if (staged_with(node_flags, NodeFlags::StagedAdd)) {
    entry.action = static_cast<std::uint16_t>(ChangeAction::Add);
  } else if (staged_with(node_flags, NodeFlags::StagedMove)) {
    entry.action = static_cast<std::uint16_t>(ChangeAction::Move);
  } else if (staged_with(node_flags, NodeFlags::StagedCopy)) {
    entry.action = static_cast<std::uint16_t>(ChangeAction::Copy);
  }
  if (staged_with(node_flags, NodeFlags::StagedModify)) entry.flags |= kDeltaModified;
  if (staged_with(node_flags, NodeFlags::StagedMerge)) entry.flags |= kDeltaMerged;
  return entry;
}

std::vector<DeltaEntry> decode_delta_block(std::span<const std::uint8_t> bytes) {
  std::vector<DeltaEntry> entries(bytes.size() / kDeltaEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* at = bytes.data() + i * kDeltaEntrySize;
    entries[i] = DeltaEntry{storage::load_le32(at), load_le16(at + 8), load_le16(at + 10)};
  }
  return entries;
}

void append_delta_entry(std::vector<std::uint8_t>& block, const DeltaEntry& entry) {
  std::uint8_t bytes[kDeltaEntrySize] = {};
  storage::store_le32(bytes, entry.node);
  store_le16(bytes + 8, entry.action);
  store_le16(bytes + 10, entry.flags);
  block.insert(block.end(), bytes, bytes + kDeltaEntrySize);
}

}  // namespace murv::revision
