#include "murv-io/src/psync/jobs.hpp"

#include <fmt/format.h>

namespace murv::io::jobs {

namespace {

IoError eof_error(std::string_view message) {
    return IoError::from_kind(IoErrorKind::UnexpectedEof, std::string(message));
}

IoError write_zero_error(std::string_view message) {
    return IoError::from_kind(IoErrorKind::WriteZero, std::string(message));
}

// Fills `destination` from `offset`; a read of 0 bytes before the end fails with `eof_message`.
IoResult<void> fill(int fd, std::span<std::byte> destination, std::uint64_t offset, std::string_view eof_message) {
    std::size_t done = 0;
    while (done < destination.size()) {
        auto got = platform::positional_read(fd, destination.data() + done, destination.size() - done, offset + done);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return std::unexpected(eof_error(eof_message));
        done += *got;
    }
    return {};
}

// Writes the pieces back to back from offset 0, in passes: a pass that ends on
// a 0-byte write after progress is followed by another one; a pass that writes
// nothing at all fails.
IoResult<void> write_pieces(int fd, const WriteSource& source) {
    const std::uint64_t total = source.total_length();
    std::uint64_t done = 0;
    while (done < total) {
        bool progress = false;
        bool stalled = false;
        std::uint64_t piece_start = 0;
        for (const auto& piece : source.pieces) {
            const std::uint64_t piece_end = piece_start + piece.size();
            while (done >= piece_start && done < piece_end) {
                const std::size_t inside = static_cast<std::size_t>(done - piece_start);
                auto put = platform::positional_write(fd, piece.data() + inside, piece.size() - inside, done);
                if (!put) return std::unexpected(put.error());
                if (*put == 0) {
                    stalled = true;
                    break;
                }
                done += *put;
                progress = true;
            }
            if (stalled) break;
            piece_start = piece_end;
        }
        if (stalled && !progress) return std::unexpected(write_zero_error(kRefusedWrites));
    }
    return {};
}

OpenOptions whole_file_write_options() {
    return OpenOptions{.read = true, .write = true, .create = true, .truncate = true};
}

}  // namespace

IoError whole_file_limit_error(std::uint64_t size) {
    return IoError::from_kind(
        IoErrorKind::InvalidInput,
        fmt::format("{} bytes exceeds the {} byte whole-file limit; open the file and use read_exact_at or write_all_at",
                    size, kWholeFileLimit));
}

IoResult<SharedBytes> read_file(const std::filesystem::path& path) {
    auto fd = platform::open_file(path, OpenOptions::for_read(), false);
    if (!fd) return std::unexpected(fd.error());
    auto meta = platform::metadata_of_fd(fd->get());
    if (!meta) return std::unexpected(meta.error());
    // The size is taken once: a file that grows meanwhile is read up to it.
    const std::uint64_t size = meta->size;
    if (size > kWholeFileLimit) return std::unexpected(whole_file_limit_error(size));
    ByteBuffer buffer(static_cast<std::size_t>(size));
    if (auto filled = fill(fd->get(), buffer.span(), 0, kFileShrank); !filled) return std::unexpected(filled.error());
    return SharedBytes(std::move(buffer));
}

IoResult<PathMetadata> write_file(const std::filesystem::path& path, SharedBytes data, bool sync) {
    auto fd = platform::open_file(path, whole_file_write_options(), false);
    if (!fd) return std::unexpected(fd.error());
    std::size_t done = 0;
    while (done < data.size()) {
        auto put = platform::sequential_write(fd->get(), data.data() + done, data.size() - done);
        if (!put) {
            if (put.error().kind() == IoErrorKind::Interrupted) continue;
            return std::unexpected(put.error());
        }
        if (*put == 0) return std::unexpected(write_zero_error(kWriteWholeBuffer));
        done += *put;
    }
    if (sync) {
        if (auto synced = platform::sync_fd(fd->get()); !synced) return std::unexpected(synced.error());
    }
    return platform::metadata_of_fd(fd->get());
}

IoResult<void> write_file_with_options(const std::filesystem::path& path, const OpenOptions& options,
                                       WriteSource source, bool sync) {
    auto fd = platform::open_file(path, options, false);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_pieces(fd->get(), source); !written) return written;
    source = WriteSource{};  // the caller's guards go before the flush
    if (sync) return platform::sync_fd(fd->get());
    return {};
}

IoResult<void> write_file_atomic(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                 const OpenOptions& options, WriteSource source, bool sync_folder) {
    {
        auto fd = platform::open_file(temporary, options, false);
        if (!fd) return std::unexpected(fd.error());
        if (auto written = write_pieces(fd->get(), source); !written) return written;
        source = WriteSource{};
        if (auto synced = platform::sync_fd(fd->get()); !synced) return synced;
    }
    if (auto renamed = platform::rename_file(temporary, target); !renamed) return renamed;
    // Without this the rename itself may not survive a crash.
    if (!sync_folder) return {};
    return platform::sync_parent_dir(target);
}

IoResult<OpenedHead> read_open_file(const std::filesystem::path& path, const OpenOptions& options,
                                    std::uint64_t limit) {
    auto fd = platform::open_file(path, options, true);
    if (!fd) return std::unexpected(fd.error());
    auto meta = platform::metadata_of_fd(fd->get());
    if (!meta) return std::unexpected(meta.error());
    const std::uint64_t n = std::min(meta->size, limit);
    ByteBuffer buffer(static_cast<std::size_t>(n));
    if (auto filled = fill(fd->get(), buffer.span(), 0, kFileShrank); !filled) return std::unexpected(filled.error());
    return OpenedHead{*meta, std::move(*fd), SharedBytes(std::move(buffer))};
}

IoResult<SharedBytes> read_exact_at(int fd, std::uint64_t length, std::uint64_t offset) {
    ByteBuffer buffer(static_cast<std::size_t>(length));
    if (auto filled = fill(fd, buffer.span(), offset, kReadPastEnd); !filled) return std::unexpected(filled.error());
    return SharedBytes(std::move(buffer));
}

IoResult<void> read_exact_into(int fd, std::span<std::byte> destination, std::uint64_t offset) {
    return fill(fd, destination, offset, kReadPastEnd);
}

IoResult<std::size_t> read_at(int fd, std::span<std::byte> destination, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < destination.size()) {
        auto got = platform::positional_read(fd, destination.data() + done, destination.size() - done, offset + done);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

IoResult<void> write_all_at(int fd, std::span<const std::byte> data, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        auto put = platform::positional_write(fd, data.data() + done, data.size() - done, offset + done);
        if (!put) return std::unexpected(put.error());
        if (*put == 0) return std::unexpected(write_zero_error(kRefusedWrites));
        done += *put;
    }
    return {};
}

CachedFill fill_from_cache(int fd, std::span<std::byte> destination, std::uint64_t offset) {
    CachedFill out;
    if (destination.size() > kCachedReadLimit) return out;
    while (out.done < destination.size()) {
        auto got = platform::positional_read_cached(fd, destination.data() + out.done, destination.size() - out.done,
                                                    offset + out.done);
        if (!got) break;
        if (!*got) {
            out.error = std::move(got->error());
            break;
        }
        if (**got == 0) {
            out.at_end = true;
            break;
        }
        out.done += **got;
    }
    return out;
}

}  // namespace murv::io::jobs
