#pragma once

#include <cstdint>
#include <optional>

namespace murv::storage {

// The switches that travel with every read of stored content, in their stored order, and the
// largest content size the caller accepts. The fetch itself reads bytes 0-4 and 7; the file
// reader reads 5 and 6; the readers above the fetch check max_content_size.
struct ReadOptions {
  std::optional<std::uint64_t> max_content_size;
  std::uint8_t decompress = 0;         // answer the content, not the stored form
  std::uint8_t verify = 0;             // BLAKE3 of the content must equal the address hash
  std::uint8_t local_first = 0;        // try the local store first
  std::uint8_t read_remote = 0;        // the remote's session may be asked
  std::uint8_t cache_remote = 0;       // keep what the remote sent in the local store
  std::uint8_t write_in_place = 0;     // file reads: write the target itself, no temporary file
  std::uint8_t sync_data = 0;          // file reads: flush the written data before answering
  std::uint8_t use_get_alternate = 0;  // ask the remote through its alternate get
};

// Everything on: local first, remote next, content decompressed and checked, remote copies kept.
inline ReadOptions default_read_options() {
  return ReadOptions{.decompress = 1, .verify = 1, .local_first = 1, .read_remote = 1, .cache_remote = 1};
}

}  // namespace murv::storage
