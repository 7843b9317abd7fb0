#include "murv-storage/src/fragment/bytes.hpp"

#include <cstring>

namespace murv::storage {

Bytes Bytes::copy_of(std::span<const std::uint8_t> bytes) {
  BytesMut copy = BytesMut::uninit(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  return std::move(copy).freeze();
}

Bytes Bytes::from_shared(io::SharedBytes bytes) {
  auto owner = std::make_shared<const io::SharedBytes>(std::move(bytes));
  const auto* data = reinterpret_cast<const std::uint8_t*>(owner->data());
  std::size_t size = owner->size();
  return Bytes(std::move(owner), data, size);
}

io::SharedBytes Bytes::to_shared() const {
  return io::SharedBytes(owner_, std::as_bytes(span()));
}

BytesMut BytesMut::uninit(std::size_t size) {
  BytesMut buffer;
  buffer.storage_ = std::make_shared_for_overwrite<std::uint8_t[]>(size);
  buffer.size_ = size;
  return buffer;
}

BytesMut BytesMut::zeroed(std::size_t size) {
  BytesMut buffer;
  buffer.storage_ = std::make_shared<std::uint8_t[]>(size);
  buffer.size_ = size;
  return buffer;
}

Bytes BytesMut::freeze() && {
  const std::uint8_t* data = storage_.get();
  Bytes frozen(std::shared_ptr<const void>(std::move(storage_), data), data, size_);
  size_ = 0;
  return frozen;
}

}  // namespace murv::storage
