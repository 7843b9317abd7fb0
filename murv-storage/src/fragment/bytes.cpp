#include "murv-storage/src/fragment/bytes.hpp"

#include <cstring>

namespace murv::storage {

Bytes Bytes::copy_of(std::span<const std::uint8_t> bytes) {
  BytesMut copy = BytesMut::uninit(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  return std::move(copy).freeze();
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
