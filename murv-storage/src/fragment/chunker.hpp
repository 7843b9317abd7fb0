#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "murv-base/src/runtime/join_handle.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/chunk_boundaries.hpp"
#include "murv-storage/src/fragment/content_file.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_records.hpp"

namespace murv::storage {

// Cuts one open file of known length into chunks, in file order, reading it in windows: one
// read runs ahead, in a task of its own, into the spare buffer while the caller works on the
// chunks already cut. The boundaries are those of one pass over the whole content.
class Chunker {
 public:
  struct Chunk {
    Bytes bytes;               // a copy of the chunk, owned by the receiver
    std::uint64_t offset = 0;  // of its first byte in the file
  };

  // Waits for the memory permits of its buffers: two of 512 KiB plus room for a maximum chunk,
  // or, for content of at most 512 KiB, one buffer of exactly its length.
  static base::Task<Chunker> create(ChunkingMode mode, ContentFile file, std::uint64_t total);

  Chunker(Chunker&&) noexcept = default;
  Chunker& operator=(Chunker&&) noexcept = default;

  // The next chunk, nothing at the end, or the failure of a read; after a failure every call
  // fails with "chunker was used again after a read failure".
  base::Task<error_set::Result<std::optional<Chunk>, StorageError>> next_chunk();

 private:
  using ReadOutcome = error_set::Result<BytesMut, io::IoError>;
  struct Cut {
    std::uint64_t offset;  // in the current buffer
    std::uint64_t length;
  };
  struct ReadInFlight {
    base::JoinHandle<ReadOutcome> task;
    std::uint64_t length;
  };

  Chunker(ChunkingMode mode, ContentFile file, std::uint64_t total, MemoryPermit permit);
  void start_read(BytesMut buffer);
  void take_window(BytesMut buffer, std::uint64_t length);
  void cut_chunks();

  ChunkingMode mode_;
  ContentFile file_;
  std::uint64_t total_ = 0;
  MemoryPermit permit_;
  std::deque<Cut> queue_;
  BytesMut current_;
  std::optional<BytesMut> spare_;
  std::uint64_t start_ = 0;
  std::uint64_t available_ = 0;
  std::uint64_t reserve_ = 0;
  std::uint64_t consumed_ = 0;
  std::optional<ReadInFlight> read_;
  std::uint64_t window_file_offset_ = 0;
  std::uint64_t requested_ = 0;
  bool read_failed_ = false;
  bool at_end_ = false;
};

// The memory the chunker of `total` bytes reserves, in bytes.
std::uint64_t chunker_memory_bytes(std::uint64_t total);

}  // namespace murv::storage
