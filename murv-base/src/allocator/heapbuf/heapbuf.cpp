#include "murv-base/src/allocator/heapbuf/heapbuf.hpp"

#include <algorithm>
#include <cstring>

#include "murv-base/src/allocator/fatal.hpp"

namespace murv::base {

namespace {

void check_layout(std::uint64_t capacity) {
  if (capacity > kHeapBufMaxCapacity) fatal("node name buffer capacity overflows a layout");
}

std::byte* take_block(Allocator* allocator, std::uint64_t size) {
  void* block = allocator != nullptr ? allocator->allocate(1, size) : dispatch_allocate(1, size);
  if (block == nullptr) fatal_allocation_failure(size);
  return static_cast<std::byte*>(block);
}

void give_back(Allocator* allocator, std::byte* block, std::uint64_t size) {
  if (allocator != nullptr) {
    allocator->release(block, 1, size);
  } else {
    dispatch_release(block, 1, size);
  }
}

}  // namespace

HeapBuf::HeapBuf(HeapBuf&& other) noexcept
    : ptr_(std::exchange(other.ptr_, empty_marker())),
      len_(std::exchange(other.len_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      allocator_(other.allocator_) {}

HeapBuf& HeapBuf::operator=(HeapBuf&& other) noexcept {
  if (this != &other) {
    free_heapbuf(*this);
    ptr_ = std::exchange(other.ptr_, empty_marker());
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    allocator_ = other.allocator_;
  }
  return *this;
}

HeapBuf::~HeapBuf() { free_heapbuf(*this); }

void HeapBuf::set_len(std::uint64_t len) {
  if (len > capacity_) fatal_out_of_bounds(len, capacity_);
  len_ = len;
}

HeapBuf new_node_name_heapbuf() { return HeapBuf(select_name_allocator()); }

void heapbuf_set_capacity(HeapBuf& buffer, std::uint64_t capacity) {
  check_layout(capacity);
  if (capacity == 0) {
    free_heapbuf(buffer);
    return;
  }
  std::byte* fresh = take_block(buffer.allocator_, capacity);
  std::uint64_t keep = std::min({buffer.len_, buffer.capacity_, capacity});
  if (keep > 0) std::memcpy(fresh, buffer.ptr_, keep);
  if (buffer.capacity_ != 0) {
    check_layout(buffer.capacity_);
    give_back(buffer.allocator_, buffer.ptr_, buffer.capacity_);
  }
  buffer.ptr_ = fresh;
  buffer.capacity_ = capacity;
  buffer.len_ = keep;
}

void free_heapbuf(HeapBuf& buffer) {
  if (buffer.capacity_ == 0) return;
  check_layout(buffer.capacity_);
  give_back(buffer.allocator_, buffer.ptr_, buffer.capacity_);
  buffer.ptr_ = HeapBuf::empty_marker();
  buffer.capacity_ = 0;
  // No bytes remain behind the marker, so none may be reported as in use.
  buffer.len_ = 0;
}

}  // namespace murv::base
