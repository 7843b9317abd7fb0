#pragma once

#include <memory>

#include "murv-io/src/bytes/shared_bytes.hpp"
#include "murv-storage/src/fragment/bytes.hpp"

namespace murv::storage {

// The same bytes as the file driver's buffer type; the storage stays shared, nothing is copied.
inline io::SharedBytes to_io_bytes(const Bytes& bytes) {
  auto held = std::make_shared<const Bytes>(bytes);
  return io::SharedBytes(held, std::as_bytes(held->span()));
}

}  // namespace murv::storage
