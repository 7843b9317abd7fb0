#pragma once

// Byte buffers holding a whole number of fixed 32-byte entries, such as a
// revision state's node block list and file-metadata block list. A buffer is
// filled while owned, then frozen into a shared, immutable one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace murv::base {

inline constexpr std::size_t kTypedEntrySize = 32;

// An owned byte buffer whose block comes from the allocator dispatcher.
class TypedBytes {
 public:
  TypedBytes() = default;
  TypedBytes(TypedBytes&& other) noexcept;
  TypedBytes& operator=(TypedBytes&& other) noexcept;
  TypedBytes(const TypedBytes&) = delete;
  TypedBytes& operator=(const TypedBytes&) = delete;
  ~TypedBytes();

  std::byte* data() noexcept { return ptr_; }
  const std::byte* data() const noexcept { return ptr_; }
  std::size_t size() const noexcept { return len_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t entry_count() const noexcept { return len_ / kTypedEntrySize; }
  std::span<std::byte> span() noexcept { return {ptr_, len_}; }
  std::span<const std::byte> span() const noexcept { return {ptr_, len_}; }

 private:
  friend TypedBytes new_typed_bytes(std::span<const std::byte> source, std::uint64_t entry_count);

  std::byte* ptr_ = nullptr;
  std::size_t len_ = 0;
  std::size_t capacity_ = 0;
};

// A frozen TypedBytes, shared by reference count between readers.
class SharedTypedBytes {
 public:
  SharedTypedBytes() = default;

  std::span<const std::byte> span() const noexcept {
    return owner_ ? owner_->span() : std::span<const std::byte>{};
  }
  std::size_t size() const noexcept { return owner_ ? owner_->size() : 0; }
  std::size_t entry_count() const noexcept { return size() / kTypedEntrySize; }
  // REQUIRES: index < entry_count(); otherwise the program stops.
  std::span<const std::byte, kTypedEntrySize> entry(std::size_t index) const;

 private:
  friend SharedTypedBytes freeze(TypedBytes&& bytes);
  std::shared_ptr<const TypedBytes> owner_;
};

// A new buffer of entry_count x 32 bytes: the source bytes first, zero bytes
// after them. Stops the program when the source is longer than that or the
// size overflows; no block is taken for an empty result.
TypedBytes new_typed_bytes(std::span<const std::byte> source, std::uint64_t entry_count);

SharedTypedBytes freeze(TypedBytes&& bytes);

}  // namespace murv::base
