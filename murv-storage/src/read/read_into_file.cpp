#include "murv-storage/src/read/read_into_file.hpp"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "murv-base/src/retry/backoff.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/read/defragment_to_sink.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/temp_file.hpp"

namespace murv::storage {

namespace {

// Failures that pass when tried again a little later: a busy or locked file, an interrupted
// or timed-out call. Anything else (no permission, no space, a missing folder) is final.
bool transient(const io::IoError& error) {
  switch (error.kind()) {
    case io::IoErrorKind::WouldBlock:
    case io::IoErrorKind::TimedOut:
    case io::IoErrorKind::Interrupted:
    case io::IoErrorKind::ResourceBusy:
      return true;
    default:
      return io::is_sharing_violation(error) || io::is_lock_violation(error);
  }
}

ReadError io_failure(const io::IoError& error, std::string context,
                     std::source_location where = std::source_location::current()) {
  return error_set::wrap_error_with_message<ReadError>(error, context, where);
}

// Flushes the folder that holds `path`, so that a rename into it survives a power loss.
base::Task<io::IoResult<void>> sync_parent(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  auto open = io::driver().open_file(folder, io::OpenOptions::for_read());
  auto opened = co_await std::move(open);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  auto sync = opened->sync_file();
  co_return co_await std::move(sync);
}

// One attempt at a single fragment's bytes: into the temporary sibling, then over the target.
base::Task<io::IoResult<io::PathMetadata>> write_plain_once(std::filesystem::path target, std::filesystem::path temporary,
                                                           Bytes bytes, bool in_place, bool sync) {
  if (in_place) {
    auto write = io::driver().write_file(target, bytes.to_shared(), sync);
    co_return co_await std::move(write);
  }
  TempFileGuard guard(temporary);
  // Written, renamed and (with `sync`) flushed in one job of the driver.
  auto write = io::driver().write_file_replacing(temporary, target, bytes.to_shared(), sync);
  auto written = co_await std::move(write);
  if (!written) co_return std::unexpected(std::move(written.error()));
  guard.disarm();
  co_return std::move(*written);
}

// Opens the file a list is reassembled into, without truncating it, and gives it its length.
base::Task<io::IoResult<io::DriverFile>> open_and_size(std::filesystem::path path, std::uint64_t length) {
  auto open = io::driver().open_file(path, io::OpenOptions{.read = true, .write = true, .create = true});
  auto opened = co_await std::move(open);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  auto size = opened->set_file_len(length);
  auto sized = co_await std::move(size);
  if (!sized) co_return std::unexpected(std::move(sized.error()));
  co_return std::move(*opened);
}

}  // namespace

base::Task<ReadResult<std::optional<io::PathMetadata>>> write_content_to_file(
    std::optional<ContentRange> range, FetchContext context, FetchedFragment root, Address address,
    std::filesystem::path target, std::string_view temp_suffix) {
  using Answer = ReadResult<std::optional<io::PathMetadata>>;
  const std::uint64_t size = root.header.size_content;
  if (range && range->start > size) co_return Answer(std::nullopt);
  const ContentRange clamped = clamp_range(range, size);
  const bool in_place = context.options.write_in_place != 0;
  const bool sync = context.options.sync_data != 0;
  const std::filesystem::path temporary = temporary_sibling(target, temp_suffix);

  if (!root.header.is_fragment_list()) {
    if (root.payload.size() < clamped.end) {
      co_return std::unexpected(error_set::new_internal_error<ReadError>(fmt::format(
          "content range {}..{} reaches past the {} byte root", clamped.start, clamped.end, root.payload.size())));
    }
    Bytes bytes = root.payload.slice(clamped.start, clamped.length());
    base::Backoff backoff = base::kContentReadBackoff;
    for (;;) {
      auto attempt = write_plain_once(target, temporary, bytes, in_place, sync);
      auto written = co_await std::move(attempt);
      if (written) co_return Answer(std::move(*written));
      if (!transient(written.error()) || !co_await base::wait_backoff(backoff)) {
        co_return std::unexpected(io_failure(written.error(), fmt::format("write to file: {}", target.string())));
      }
    }
  }

  const std::filesystem::path& path = in_place ? target : temporary;
  TempFileGuard guard;
  if (!in_place) guard = TempFileGuard(temporary);
  const std::uint64_t length = clamped.length();
  io::DriverFile file;
  base::Backoff backoff = base::kContentReadBackoff;
  for (;;) {
    auto attempt = open_and_size(path, length);
    auto opened = co_await std::move(attempt);
    if (opened) {
      file = std::move(*opened);
      break;
    }
    if (!transient(opened.error()) || !co_await base::wait_backoff(backoff)) {
      co_return std::unexpected(io_failure(opened.error(), fmt::format("failed to open file: {}", target.string())));
    }
  }

  auto defragment = defragment_to_sink(std::move(context), address, std::move(root), clamped,
                                       FileSink{file, length});
  auto defragmented = co_await std::move(defragment);
  if (!defragmented) co_return std::unexpected(std::move(defragmented.error()));
  if (sync) {
    auto flush = file.sync_file();
    auto flushed = co_await std::move(flush);
    if (!flushed) co_return std::unexpected(io_failure(flushed.error(), "flush file"));
  }
  file = io::DriverFile();
  if (!in_place) {
    auto rename = io::driver().rename_file(temporary, target);
    auto renamed = co_await std::move(rename);
    if (!renamed) {
      co_return std::unexpected(
          io_failure(renamed.error(), fmt::format("rename {} -> {}", temporary.string(), target.string())));
    }
    guard.disarm();
    if (sync) {
      auto flush = sync_parent(target);
      auto flushed = co_await std::move(flush);
      if (!flushed) co_return std::unexpected(io_failure(flushed.error(), "flush file"));
    }
  }
  co_return Answer(std::nullopt);
}

base::Task<ReadResult<FileReadResult>> read_into_file(std::optional<ContentRange> range, FetchContext context,
                                                      Address address, std::filesystem::path target,
                                                      std::string_view temp_suffix) {
  auto acquire = acquire_file_permit();
  auto permit = co_await std::move(acquire);
  if (!permit) {
    co_return std::unexpected(error_set::forward<ReadError>(std::move(permit), "permit failed").error());
  }
  context.options.decompress = 1;
  auto fetch = get_fragment(context.options, context.store, context.partition, address, context.session);
  auto root = co_await std::move(fetch);
  if (!root) co_return std::unexpected(std::move(root.error()));
  const Fragment header = root->header;
  auto write = write_content_to_file(range, std::move(context), std::move(*root), address, std::move(target),
                                     temp_suffix);
  auto written = co_await std::move(write);
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return FileReadResult{header, std::move(*written)};
}

}  // namespace murv::storage
