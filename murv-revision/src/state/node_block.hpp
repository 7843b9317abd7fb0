#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <utility>

#include "murv-base/src/allocator/heapbuf/heapbuf.hpp"
#include "murv-revision/src/node/node.hpp"
#include "murv-revision/src/node/node_slots.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

// The 128-byte header of a node block as it is stored.
struct NodeBlockHeader {
  NodeSlotCounters counters;  // flags, slots_used, free_count, free_head
  std::uint32_t next_free_block = 0xFFFFFFFFu;
  std::uint32_t format_version = 1;
  std::array<std::uint8_t, 8> reserved{};
  storage::Hash name_table_hash{};
  std::array<std::uint8_t, 64> reserved_tail{};
};

// A node block image: the header and 512 node slots, byte for byte the stored form.
struct NodeBlockImage {
  NodeBlockHeader header;
  std::array<Node, kNodeSlotsPerBlock> slots;

  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(this), sizeof(NodeBlockImage)};
  }
};

inline constexpr std::size_t kNodeBlockSize = 49'280;
static_assert(sizeof(NodeBlockHeader) == 128);
static_assert(sizeof(NodeBlockImage) == kNodeBlockSize);
static_assert(std::is_trivially_copyable_v<NodeBlockImage>);

inline constexpr std::uint32_t kBlockFlagsKeptOnLoad = kBlockFlagNamesAppended;
inline constexpr std::uint32_t kNodeBlockFormatVersion = 1;

// One loaded node block: its image, its names, and the marks that tell the state writer what
// to do with it. Every field is guarded by `lock`, a short lock never held across a suspension.
struct NodeBlock {
  mutable std::shared_mutex lock;
  std::unique_ptr<NodeBlockImage> image = std::make_unique<NodeBlockImage>();
  base::HeapBuf names = base::new_node_name_heapbuf();
  bool names_loaded = false;
  bool dirty = false;
  bool regained_room = false;  // a full block got a free slot again: it rejoins the free-block list
  std::uint64_t changes = 0;   // counts changes, so a write clears `dirty` only for what it stored

  NodeSlotCounters& counters() { return image->header.counters; }
  const NodeSlotCounters& counters() const { return image->header.counters; }
  Node& slot(std::uint32_t slot) { return image->slots[slot % kNodeSlotsPerBlock]; }
  const Node& slot(std::uint32_t slot) const { return image->slots[slot % kNodeSlotsPerBlock]; }
  bool full() const { return block_is_full(counters()); }

  // Under the write lock: records a change; true when the block was clean before, so that the
  // caller puts it on the state's dirty list once the lock is released.
  bool mark_changed() {
    ++changes;
    return !std::exchange(dirty, true);
  }
};

using NodeBlockHandle = std::shared_ptr<NodeBlock>;

// A block never stored: all slots free, no successor on the free-block list, names loaded.
NodeBlockHandle new_empty_node_block();

}  // namespace murv::revision
