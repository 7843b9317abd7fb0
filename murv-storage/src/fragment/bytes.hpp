#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "murv-io/src/bytes/shared_bytes.hpp"

namespace murv::storage {

// Immutable, reference-counted bytes. Views of a sub-range share the storage, so content,
// chunks and payloads travel through the write path without copies.
class Bytes {
 public:
  Bytes() = default;
  // Wraps storage kept alive by `owner`; `data` must stay valid while the owner lives.
  Bytes(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  static Bytes copy_of(std::span<const std::uint8_t> bytes);
  // The same storage as the driver's buffer, and back; no byte is copied.
  static Bytes from_shared(io::SharedBytes bytes);
  io::SharedBytes to_shared() const;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

  // REQUIRES: offset + length <= size().
  Bytes slice(std::size_t offset, std::size_t length) const {
    return Bytes(owner_, data_ + offset, length);
  }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A uniquely owned buffer of fixed length whose content starts uninitialised; freezing it
// hands the same storage on as Bytes without a copy.
class BytesMut {
 public:
  BytesMut() = default;
  static BytesMut uninit(std::size_t size);
  static BytesMut zeroed(std::size_t size);

  std::uint8_t* data() { return storage_.get(); }
  const std::uint8_t* data() const { return storage_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> span() { return {storage_.get(), size_}; }

  Bytes freeze() &&;

 private:
  std::shared_ptr<std::uint8_t[]> storage_;
  std::size_t size_ = 0;
};

}  // namespace murv::storage
