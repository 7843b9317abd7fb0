#include "murv-storage/src/fragment/store_file.hpp"

#include <fmt/format.h>

#include "murv-storage/src/fragment/chunker.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"

namespace murv::storage {

using error_set::Result;

base::Task<Result<WriteResult, StorageError>> store_file_chunks(WriteTarget target, WriteOptions options,
                                                                std::shared_ptr<ResolveBinding> binding,
                                                                ContentFile file) {
  ChunkJoin join;
  std::uint64_t chunk_count = 0;
  std::uint64_t length = file.length;
  auto fallback = Limiter::create(1);
  std::optional<Chunker> chunker(
      co_await Chunker::create(ChunkingMode::from_fixed_chunk_size(options.fixed_chunk_size), std::move(file), length));
  for (;;) {
    auto next = co_await chunker->next_chunk();
    // Dropping the join set cancels the chunk tasks still running.
    if (!next) co_return std::unexpected(std::move(next.error()));
    if (!*next) break;
    join.collect_finished();
    // A chunk task failed: stop cutting; the join below reports it.
    if (join.first_error) break;
    Chunker::Chunk chunk = std::move(**next);
    std::uint64_t size = chunk.bytes.size();
    MemoryPermit permit = co_await acquire_chunk_permit(size, fallback);
    Fragment header{options.header_flags(), static_cast<std::uint32_t>(size), size};
    join.tasks.spawn(store_chunk_task(std::move(chunk.bytes), header, chunk_count, chunk.offset, std::move(permit),
                                      options, target));
    ++chunk_count;
  }
  chunker.reset();
  co_return co_await finish_chunked_write(std::move(join), chunk_count, length, options, std::move(target),
                                          std::move(binding));
}

base::Task<Result<SmallFileContent, StorageError>> read_small_file(const ContentFile& file, const std::string& path) {
  MemoryPermit permit = co_await acquire_memory_permit(file.length);
  if (file.head.size() == file.length) co_return SmallFileContent{file.head, std::move(permit)};
  auto content = co_await read_whole_content(file, file.length);
  if (!content) {
    co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
        std::move(content.error()), fmt::format("read content: {}", path)));
  }
  co_return SmallFileContent{std::move(*content), std::move(permit)};
}

base::Task<Result<WriteResult, StorageError>> store_file(WriteTarget target, WriteOptions options, std::string path) {
  MURV_CO_TRY(LimiterPermit file_permit, co_await acquire_file_permit(), "permit failed");
  // A small file is read whole with its opening, in one job of the driver.
  MURV_CO_TRY(ContentFile file, co_await open_content_file(path, FRAGMENT_SIZE_THRESHOLD));
  if (file.length == 0) co_return WriteResult{Address{Hash{}, target.context}, 0};
  if (file.length <= FRAGMENT_SIZE_THRESHOLD) {
    auto small = co_await read_small_file(file, path);
    if (!small) co_return std::unexpected(std::move(small.error()));
    co_return co_await store_single_fragment(options, std::move(target), std::move(small->content),
                                             std::move(small->permit));
  }
  co_return co_await store_file_chunks(std::move(target), options, nullptr, std::move(file));
}

base::Task<Result<WriteResult, StorageError>> store_buffer(WriteTarget target, WriteOptions options, Bytes content) {
  if (content.size() <= FRAGMENT_SIZE_THRESHOLD) {
    co_return co_await store_single_fragment(options, std::move(target), std::move(content), std::nullopt);
  }
  co_return co_await store_content(options, std::move(target), std::move(content));
}

}  // namespace murv::storage
