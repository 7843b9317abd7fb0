#pragma once

// HeapBuf: a growable byte buffer that remembers the allocator its block came
// from, so a node block's name table can live in the node-name heap and still
// be freed correctly on whatever thread drops it.
//
// No lock of its own; one task uses it at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "murv-base/src/allocator/allocator.hpp"

namespace murv::base {

inline constexpr std::uint64_t kHeapBufMaxCapacity = (std::uint64_t{1} << 63) - 1;

class HeapBuf {
 public:
  // Empty, taking its blocks from `allocator`; null means the dispatcher.
  explicit HeapBuf(Allocator* allocator = nullptr) noexcept : allocator_(allocator) {}
  HeapBuf(HeapBuf&& other) noexcept;
  HeapBuf& operator=(HeapBuf&& other) noexcept;
  HeapBuf(const HeapBuf&) = delete;
  HeapBuf& operator=(const HeapBuf&) = delete;
  ~HeapBuf();

  std::byte* data() noexcept { return ptr_; }
  const std::byte* data() const noexcept { return ptr_; }
  std::uint64_t len() const noexcept { return len_; }
  std::uint64_t capacity() const noexcept { return capacity_; }
  Allocator* allocator() const noexcept { return allocator_; }

  // The bytes in use.
  std::span<const std::byte> bytes() const noexcept { return {ptr_, static_cast<std::size_t>(len_)}; }
  // The whole block, for writing past len before set_len.
  std::span<std::byte> block() noexcept { return {ptr_, static_cast<std::size_t>(capacity_)}; }

  // REQUIRES: len <= capacity(); a larger length stops the program.
  void set_len(std::uint64_t len);

 private:
  friend void heapbuf_set_capacity(HeapBuf& buffer, std::uint64_t capacity);
  friend void free_heapbuf(HeapBuf& buffer);

  // Owns nothing; stands in for the block while capacity is 0.
  static std::byte* empty_marker() noexcept { return reinterpret_cast<std::byte*>(std::uintptr_t{1}); }

  std::byte* ptr_ = empty_marker();
  std::uint64_t len_ = 0;
  std::uint64_t capacity_ = 0;
  Allocator* allocator_ = nullptr;
};

// An empty name-table buffer whose allocator is the node-name allocator slot.
HeapBuf new_node_name_heapbuf();

// Moves the content into a new block of exactly `capacity` bytes, from the
// buffer's allocator (the dispatcher when it has none), and releases the old one.
// REQUIRES: capacity >= len(); callers only grow.
void heapbuf_set_capacity(HeapBuf& buffer, std::uint64_t capacity);

// Releases the block to its allocator; harmless on an empty or freed buffer.
void free_heapbuf(HeapBuf& buffer);

}  // namespace murv::base
