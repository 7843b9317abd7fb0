#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_records.hpp"

namespace murv::storage {

using ChunkOutcome = error_set::Result<ChunkResult, StorageError>;

// The chunk store tasks of one chunked write and what they answered so far.
struct ChunkJoin {
  base::JoinSet<ChunkOutcome> tasks;
  std::vector<ChunkResult> results;
  std::optional<StorageError> first_error;

  // Files one finished task: a result is kept, the first error is kept and later ones dropped,
  // a task that did not complete is an Internal error "task failure".
  void collect(base::JoinResult<ChunkOutcome> outcome);
  // Takes every task that has already finished, without waiting.
  void collect_finished();
};

// Content of at most one fragment, stored as one fragment under (BLAKE3 of the content, the
// target's context). The caller's permit goes with the fragment; without one, permits for the
// content's length are taken.
base::Task<error_set::Result<WriteResult, StorageError>> store_single_fragment(WriteOptions options, WriteTarget target,
                                                                               Bytes content,
                                                                               std::optional<MemoryPermit> permit);

// The body of one chunk store task: hash the chunk and store it (unless address_only).
base::Task<ChunkOutcome> store_chunk_task(Bytes chunk, Fragment header, std::uint64_t index,
                                          std::uint64_t offset_content, std::optional<MemoryPermit> permit,
                                          WriteOptions options, WriteTarget target);

// Content held in memory: cut into chunks (views, no copies), each hashed and stored by a task
// of its own, then the fragment list naming them. The answer's Address names the content.
// A held permit is drawn on first for the chunks' permits; the binding, when given, goes with
// the top list when every chunk is held by the remote.
base::Task<error_set::Result<WriteResult, StorageError>> store_content(WriteOptions options, WriteTarget target,
                                                                       Bytes content,
                                                                       std::optional<MemoryPermit> held = std::nullopt,
                                                                       std::shared_ptr<ResolveBinding> binding = nullptr);

// The final join of every chunked write: waits for all chunk tasks, then stores the list of
// their hashes and offsets in chunk order.
base::Task<error_set::Result<WriteResult, StorageError>> finish_chunked_write(
    ChunkJoin join, std::uint64_t chunk_count, std::uint64_t content_size, WriteOptions options, WriteTarget target,
    std::shared_ptr<ResolveBinding> binding);

// A list payload (a multiple of 40 bytes) covering content_size bytes of content: one list
// fragment, or, above 6,553 entries, sublists stored concurrently under a parent list, level by
// level. The answer is that of the top list.
base::Task<error_set::Result<WriteResult, StorageError>> store_fragment_list(WriteOptions options, WriteTarget target,
                                                                             Bytes payload, std::uint64_t content_size,
                                                                             MemoryPermit held,
                                                                             std::shared_ptr<ResolveBinding> binding);

}  // namespace murv::storage
