#include "murv-storage/src/fragment/content_file.hpp"

#include <fmt/format.h>

#include "murv-base/src/retry/backoff.hpp"
#include "murv-io/src/driver/io_driver.hpp"

namespace murv::storage {

using error_set::Result;
using error_set::StorageError;

namespace {

io::OpenOptions regular_file_options() {
  io::OpenOptions options = io::OpenOptions::for_read();
  options.regular_file_only = true;
  return options;
}

}  // namespace

base::Task<Result<ContentFile, io::IoError>> open_regular_file(std::string path, std::uint64_t head_limit) {
  auto opening = io::driver().read_open_file(path, regular_file_options(), head_limit);
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  if (!opened->metadata.is_file()) {
    co_return std::unexpected(
        io::IoError::from_kind(io::IoErrorKind::InvalidInput, fmt::format("not a regular file: {}", path)));
  }
  ContentFile file{std::move(opened->file), opened->metadata.size, std::move(path)};
  if (file.length <= head_limit) file.head = Bytes::from_shared(std::move(opened->content));
  co_return file;
}

base::Task<Result<ContentFile, StorageError>> open_content_file(std::string path, std::uint64_t head_limit) {
  base::Backoff backoff = base::kContentReadBackoff;
  for (;;) {
    auto opened = co_await open_regular_file(path, head_limit);
    if (opened) co_return std::move(*opened);
    io::IoErrorKind kind = opened.error().kind();
    // Only the read of the head ends early: the file shrank after its length was taken, as a
    // later read of the content would have found.
    if (kind == io::IoErrorKind::UnexpectedEof) {
      co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
          io::IoError::from_kind(io::IoErrorKind::UnexpectedEof, std::string(io::kReadPastEnd)),
          fmt::format("read content: {}", path)));
    }
    if (kind == io::IoErrorKind::NotFound || kind == io::IoErrorKind::InvalidInput) {
      co_return std::unexpected(error_set::make_error<StorageError>(
          error_set::InvalidArguments{fmt::format("open file: {}: {}", path, opened.error().to_string())}));
    }
    // Access denied, a file busy elsewhere and the like may pass: try again after a while.
    if (!co_await base::wait_backoff(backoff)) {
      co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(std::move(opened.error()),
                                                                                 fmt::format("open file: {}", path)));
    }
  }
}

base::Task<Result<void, io::IoError>> read_window_exact(const ContentFile& file, std::span<std::uint8_t> window,
                                                        std::uint64_t offset) {
  if (window.empty()) co_return Result<void, io::IoError>{};
  co_return co_await file.file.read_exact_into(std::as_writable_bytes(window), offset);
}

base::Task<Result<Bytes, io::IoError>> read_whole_content(const ContentFile& file, std::uint64_t n) {
  BytesMut buffer = BytesMut::uninit(n);
  auto filled = co_await read_window_exact(file, buffer.span(), 0);
  if (!filled) co_return std::unexpected(std::move(filled.error()));
  co_return std::move(buffer).freeze();
}

base::Task<Result<Bytes, StorageError>> read_content_file(std::string path) {
  auto content = co_await io::driver().read_file(path);
  if (!content) {
    co_return std::unexpected(
        error_set::wrap_error_with_message<StorageError>(std::move(content.error()), fmt::format("read file: {}", path)));
  }
  co_return Bytes::from_shared(std::move(*content));
}

base::Task<Result<std::uint64_t, StorageError>> content_file_size(std::string path) {
  auto metadata = co_await io::driver().file_metadata(path);
  if (!metadata) {
    co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
        std::move(metadata.error()), fmt::format("failed to query file metadata: {}", path)));
  }
  co_return metadata->size;
}

}  // namespace murv::storage
