#include "murv-base/src/types/typed_bytes/typed_bytes.hpp"

#include <cstring>
#include <utility>

#include "murv-base/src/allocator/allocator.hpp"
#include "murv-base/src/allocator/fatal.hpp"

namespace murv::base {

namespace {
constexpr std::uint64_t kMaxSize = (std::uint64_t{1} << 63) - 1;
}

TypedBytes::TypedBytes(TypedBytes&& other) noexcept
    : ptr_(std::exchange(other.ptr_, nullptr)),
      len_(std::exchange(other.len_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TypedBytes& TypedBytes::operator=(TypedBytes&& other) noexcept {
  if (this != &other) {
    TypedBytes dropped(std::move(*this));
    ptr_ = std::exchange(other.ptr_, nullptr);
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TypedBytes::~TypedBytes() {
  if (capacity_ != 0) dispatch_release(ptr_, 1, capacity_);
}

TypedBytes new_typed_bytes(std::span<const std::byte> source, std::uint64_t entry_count) {
  if (entry_count > kMaxSize / kTypedEntrySize) fatal("capacity overflow");
  std::size_t size = static_cast<std::size_t>(entry_count * kTypedEntrySize);
  if (source.size() > size) fatal_out_of_bounds(source.size(), size);
  TypedBytes bytes;
  if (size == 0) return bytes;
  void* block = dispatch_allocate(1, size);
  if (block == nullptr) fatal_allocation_failure(size);
  bytes.ptr_ = static_cast<std::byte*>(block);
  bytes.len_ = size;
  bytes.capacity_ = size;
  if (!source.empty()) std::memcpy(bytes.ptr_, source.data(), source.size());
  std::memset(bytes.ptr_ + source.size(), 0, size - source.size());
  return bytes;
}

SharedTypedBytes freeze(TypedBytes&& bytes) {
  SharedTypedBytes shared;
  shared.owner_ = std::make_shared<const TypedBytes>(std::move(bytes));
  return shared;
}

std::span<const std::byte, kTypedEntrySize> SharedTypedBytes::entry(std::size_t index) const {
  if (index >= entry_count()) fatal_out_of_bounds(index, entry_count());
  return std::span<const std::byte, kTypedEntrySize>(owner_->data() + index * kTypedEntrySize, kTypedEntrySize);
}

}  // namespace murv::base
