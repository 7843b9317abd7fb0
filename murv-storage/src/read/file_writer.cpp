#include "murv-storage/src/read/file_writer.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/read/join_all.hpp"

namespace murv::storage {

namespace {

base::Task<ReadResult<void>> write_piece_at(io::DriverFile file, LoadedPiece piece) {
  auto write = file.write_all_at(piece.data.to_shared(), piece.dest_offset);
  auto written = co_await std::move(write);
  // The piece, and with it its permits, goes when the write has ended.
  if (!written) co_return std::unexpected(error_set::wrap_error_with_message<ReadError>(written.error(), "write to file"));
  co_return ReadResult<void>{};
}

}  // namespace

base::Task<ReadResult<void>> write_pieces_to_file(io::DriverFile file, std::uint64_t expected_length,
                                                  base::Receiver<LoadedPiece> pieces) {
  base::JoinSet<ReadResult<void>> writes;
  std::optional<ReadError> first_error;
  std::uint64_t accepted = 0;
  auto merge = [&first_error](base::JoinResult<ReadResult<void>> outcome) {
    keep_first_error(first_error, std::move(outcome), "write task");
  };
  std::exception_ptr pending;
  try {
    while (!first_error) {
      auto piece = co_await pieces.recv();
      if (!piece) break;
      const std::uint64_t length = piece->data.size();
      if (length > UINT64_MAX - piece->dest_offset) {
        first_error = error_set::new_internal_error<ReadError>("file write offset + data length overflows usize");
        break;
      }
      if (piece->dest_offset + length > expected_length) {
        first_error = error_set::new_internal_error<ReadError>(fmt::format(
            "file write out of bounds: offset {} + {} > {}", piece->dest_offset, length, expected_length));
        break;
      }
      accepted += length;
      writes.spawn(write_piece_at(file, std::move(*piece)));
      while (auto done = writes.try_join_next()) merge(std::move(*done));
    }
  } catch (...) {
    pending = std::current_exception();
  }
  pieces.close();
  while (pieces.try_recv()) {
    // Pieces still queued are never written; their permits go now.
  }
  auto joined = join_all(writes, merge, pending);
  co_await std::move(joined);
  if (!first_error && accepted != expected_length) {
    first_error = error_set::new_internal_error<ReadError>(
        fmt::format("defragmented content covers {} of {} bytes", accepted, expected_length));
  }
  if (first_error) co_return std::unexpected(std::move(*first_error));
  co_return ReadResult<void>{};
}

}  // namespace murv::storage
