#include "murv-storage/src/fragment/chunker.hpp"

#include <algorithm>
#include <cstring>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/fragment.hpp"

namespace murv::storage {
namespace {

using error_set::Result;

constexpr std::uint64_t kBufferLimit = 0x80000;        // two windows
constexpr std::uint64_t kWindow = FRAGMENT_SIZE_THRESHOLD;  // and the room for the uncut tail

struct TaskFailure {
  std::string description;
  void write_message(std::string& out) const { out += description; }
  void write_debug(error_set::DebugWriter& w) const { w.write(description); }
};

base::Task<Result<BytesMut, io::IoError>> window_read_task(ContentFile file, BytesMut buffer, std::uint64_t at,
                                                              std::uint64_t length, std::uint64_t offset) {
  auto filled = co_await read_window_exact(file, buffer.span().subspan(at, length), offset);
  if (!filled) co_return std::unexpected(std::move(filled.error()));
  co_return std::move(buffer);
}

}  // namespace

std::uint64_t chunker_memory_bytes(std::uint64_t total) {
  if (total > kBufferLimit) return 2 * kBufferLimit + kWindow;
  return total + std::min(total, kWindow);
}

base::Task<Chunker> Chunker::create(ChunkingMode mode, ContentFile file, std::uint64_t total) {
  // The permits come before any buffer is allocated.
  MemoryPermit permit = co_await acquire_memory_permit(chunker_memory_bytes(total));
  co_return Chunker(mode, std::move(file), total, std::move(permit));
}

Chunker::Chunker(ChunkingMode mode, ContentFile file, std::uint64_t total, MemoryPermit permit)
    : mode_(mode), file_(std::move(file)), total_(total), permit_(std::move(permit)) {
  std::uint64_t size = std::min(total, kBufferLimit);
  current_ = BytesMut::uninit(size);
  if (total > kBufferLimit) {
    spare_ = BytesMut::uninit(size);
    reserve_ = kWindow;
  }
  start_ = reserve_;
}

void Chunker::start_read(BytesMut buffer) {
  std::uint64_t left = total_ > requested_ ? total_ - requested_ : 0;
  std::uint64_t length = std::min(left, buffer.size() - reserve_);
  auto task = base::spawn(window_read_task(file_, std::move(buffer), reserve_, length, requested_));
  read_.emplace(ReadInFlight{std::move(task), length});
}

void Chunker::take_window(BytesMut buffer, std::uint64_t length) {
  requested_ += length;
  if (requested_ >= total_) at_end_ = true;
  // The uncut tail of the current window goes directly in front of the bytes just read; a cut
  // always leaves less than one maximum chunk, which the reserve holds.
  std::uint64_t tail = available_ - consumed_;
  if (tail > 0) std::memcpy(buffer.data() + reserve_ - tail, current_.data() + start_ + consumed_, tail);
  window_file_offset_ += consumed_;
  start_ = reserve_ - tail;
  available_ = tail + length;
  consumed_ = 0;
  spare_.reset();
  if (current_.size() > 0) spare_ = std::move(current_);
  current_ = std::move(buffer);
  cut_chunks();
  if (!read_ && requested_ < total_ && spare_) {
    BytesMut next = std::move(*spare_);
    spare_.reset();
    start_read(std::move(next));
  }
}

void Chunker::cut_chunks() {
  std::span<const std::uint8_t> window(current_.data() + start_, available_);
  std::uint64_t position = 0;
  while (auto length = next_chunk_length(window.subspan(position), mode_, at_end_)) {
    queue_.push_back(Cut{start_ + position, *length});
    position += *length;
  }
  consumed_ = position;
}

base::Task<Result<std::optional<Chunker::Chunk>, StorageError>> Chunker::next_chunk() {
  for (;;) {
    if (read_failed_) {
      co_return std::unexpected(
          error_set::internal_error_from_text<StorageError>("chunker was used again after a read failure"));
    }
    if (!queue_.empty()) {
      Cut cut = queue_.front();
      queue_.pop_front();
      Bytes bytes = Bytes::copy_of({current_.data() + cut.offset, cut.length});
      co_return Chunk{std::move(bytes), window_file_offset_ + (cut.offset - start_)};
    }
    if (at_end_) co_return std::optional<Chunk>{};
    if (!read_) {
      if (spare_) {
        BytesMut next = std::move(*spare_);
        spare_.reset();
        start_read(std::move(next));
      } else {
        // The single read of a file that fits one buffer.
        start_read(std::move(current_));
        current_ = BytesMut();
      }
    }
    ReadInFlight read = std::move(*read_);
    read_.reset();
    auto outcome = co_await read.task.join();
    if (!outcome) {
      read_failed_ = true;
      co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
          TaskFailure{outcome.error().cancelled() ? "task was cancelled" : "task failed"}, "chunker read task failure"));
    }
    if (!*outcome) {
      read_failed_ = true;
      co_return std::unexpected(
          error_set::wrap_error_with_message<StorageError>(std::move(outcome->error()), "read file for chunking"));
    }
    take_window(std::move(**outcome), read.length);
  }
}

}  // namespace murv::storage
