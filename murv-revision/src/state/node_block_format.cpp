#include "murv-revision/src/state/node_block_format.hpp"

#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/src/state/fixed_record.hpp"

namespace murv::revision {
namespace {

constexpr std::size_t kV2SlotSize = 88;
constexpr std::size_t kInlineHeaderSize = 32;
constexpr std::size_t kInlineSlotSize = 128;
constexpr std::size_t kInlineSlots = 511;
constexpr std::size_t kInitialInlineNames = 8176;

using error_set::StateError;

void read_counters(const std::uint8_t* header, NodeBlockHeader& out) {
  out.counters.flags = storage::load_le32(header);
  out.counters.slots_used = storage::load_le32(header + 4);
  out.counters.free_count = storage::load_le32(header + 8);
  out.counters.free_head = storage::load_le32(header + 12);
  out.next_free_block = storage::load_le32(header + 16);
}

error_set::Result<void, StateError> check_counters(const NodeSlotCounters& counters) {
  if (counters.slots_used > kNodeSlotsPerBlock || counters.free_count > counters.slots_used) {
    return error_set::fail_text(fmt::format("node block counters out of range: slots_used {}, free_count {}",
                                            counters.slots_used, counters.free_count));
  }
  return {};
}

storage::Address load_address(const std::uint8_t* in) {
  storage::Address address;
  std::memcpy(address.hash.data(), in, 32);
  std::memcpy(address.context.data(), in + 32, 16);
  return address;
}

// Old 32-bit node flags to the current 16-bit ones.
std::uint16_t current_flags(std::uint32_t old) {
  std::uint16_t flags = static_cast<std::uint16_t>(old & 0x3);
  if (old & 0x8000) flags |= NodeFlags::Dirty;
  flags |= static_cast<std::uint16_t>(((old >> 16) & 0x7FF) << 4);
  if (old & 0x100) flags |= NodeFlags::Discarded;
  return flags;
}

NodeBlockHandle convert_v2_block(std::span<const std::uint8_t> bytes) {
  auto block = std::make_shared<NodeBlock>();
  NodeBlockHeader& header = block->image->header;
  read_counters(bytes.data(), header);
  header.format_version = kNodeBlockFormatVersion;
  header.name_table_hash = load_hash(bytes.data() + 32);
  for (std::uint32_t s = 0; s < kNodeSlotsPerBlock; ++s) {
    const std::uint8_t* in = bytes.data() + 128 + s * kV2SlotSize;
    const std::uint32_t old = storage::load_le32(in);
    Node& node = block->slot(s);
    node.flags = current_flags(old);
    node.mode = (old & 0x10) ? 1 : 0;
    node.child = (old & 0x1) ? 0 : storage::load_le32(in + 4);
    node.parent = storage::load_le32(in + 8);
    node.sibling = storage::load_le32(in + 12);
    node.name_offset = storage::load_le32(in + 16);
    node.name_length = storage::load_le32(in + 20);
    node.name_hash = storage::load_le64(in + 24);
    node.size = storage::load_le64(in + 32);
    node.address = load_address(in + 40);
  }
  return block;
}

void append_name(base::HeapBuf& names, std::string_view name) {
  const std::uint64_t needed = names.len() + name.size();
  if (needed > names.capacity()) base::heapbuf_set_capacity(names, std::max(names.capacity() * 2, needed));
  std::memcpy(names.block().data() + names.len(), name.data(), name.size());
  names.set_len(needed);
}

error_set::Result<std::string, StateError> inline_name(const std::uint8_t* node, const DeprecatedNameTable* table) {
  const std::uint16_t flags = load_le16(node);
  if (flags & NodeFlags::ExternalNameDeprecated) {
    if (!table) return std::string();
    std::string name = lookup_deprecated_name(*table, storage::load_le64(node + 20));
    if (name.empty()) name = lookup_deprecated_name(*table, storage::load_le64(node + 64));
    return name;
  }
  const std::size_t length = node[63];
  if (length > kInlineNameMaxLength) {
    return error_set::fail_text(fmt::format("inline node name length {} exceeds {}", length, kInlineNameMaxLength));
  }
  std::string_view name(reinterpret_cast<const char*>(node + 20), length);
  if (!error_set::is_valid_utf8(name)) {
    return std::unexpected(error_set::wrap_error_with_message<StateError>(
        error_set::StringError{"invalid utf-8 sequence"}, "Invalid UTF-8 string"));
  }
  return std::string(name);
}

error_set::Result<NodeBlockHandle, StateError> convert_inline_block(std::span<const std::uint8_t> bytes,
                                                                   const DeprecatedNameTable* table) {
  auto block = std::make_shared<NodeBlock>();
  NodeBlockHeader& header = block->image->header;
  read_counters(bytes.data(), header);
  header.format_version = kNodeBlockFormatVersion;
  base::heapbuf_set_capacity(block->names, kInitialInlineNames);
  for (std::uint32_t s = 0; s < kInlineSlots; ++s) {
    const std::uint8_t* in = bytes.data() + kInlineHeaderSize + s * kInlineSlotSize;
    Node& node = block->slot(s);
    node.flags = load_le16(in);
    node.mode = load_le16(in + 2);
    node.child = storage::load_le32(in + 8);
    node.parent = storage::load_le32(in + 12);
    node.sibling = storage::load_le32(in + 16);
    node.size = storage::load_le64(in + 72);
    node.address = load_address(in + 80);
    std::string name = MURV_TRY(inline_name(in, table));
    if (block->names.len() + name.size() > kNodeNameMaxSize) return error_set::fail_text("inline names overflow");
    node.name_offset = static_cast<std::uint32_t>(block->names.len());
    node.name_length = static_cast<std::uint32_t>(name.size());
    node.name_hash = compute_name_hash(name);
    append_name(block->names, name);
  }
  block->names_loaded = true;
  return block;
}

}  // namespace

NodeBlockForm node_block_form(std::size_t size) {
  switch (size) {
    case kNodeBlockSize: return NodeBlockForm::Current;
    case kInlineNameBlockSize: return NodeBlockForm::InlineNames;
    case kV2NodeBlockSize: return NodeBlockForm::V2;
    default: return NodeBlockForm::Unknown;
  }
}

bool inline_block_uses_name_table(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kInlineNameBlockSize) return false;
  for (std::size_t s = 0; s < kInlineSlots; ++s) {
    if (load_le16(bytes.data() + kInlineHeaderSize + s * kInlineSlotSize) & NodeFlags::ExternalNameDeprecated) {
      return true;
    }
  }
  return false;
}

error_set::Result<NodeBlockHandle, StateError> decode_node_block_bytes(std::span<const std::uint8_t> bytes,
                                                                      const DeprecatedNameTable* table) {
  NodeBlockHandle block;
  switch (node_block_form(bytes.size())) {
    case NodeBlockForm::Current: {
      const std::uint32_t version = storage::load_le32(bytes.data() + 20);
      if (version > kNodeBlockFormatVersion) {
        return error_set::fail_text(fmt::format(
            "New revision state node block format encountered, please update your murv client: version {}",
            version));
      }
      block = std::make_shared<NodeBlock>();
      std::memcpy(static_cast<void*>(block->image.get()), bytes.data(), kNodeBlockSize);
      break;
    }
    case NodeBlockForm::InlineNames: {
      block = MURV_TRY(convert_inline_block(bytes, table));
      break;
    }
    case NodeBlockForm::V2:
      MURV_LOG_DEBUG("murv_revision::node", "Converting v2 block data format when deserializing block");
      block = convert_v2_block(bytes);
      break;
    case NodeBlockForm::Unknown:
      return error_set::fail_text(fmt::format("unexpected size: slice {} vs buffer {}", bytes.size(), kNodeBlockSize));
  }
  block->counters().flags &= kBlockFlagsKeptOnLoad;
  MURV_TRY(check_counters(block->counters()));
  return block;
}

}  // namespace murv::revision
