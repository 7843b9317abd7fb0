#include "murv-io/src/file/driver_file.hpp"

#include <algorithm>

#include "murv-io/src/driver/async_ops.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-io/src/file/file_handle.hpp"
#include "murv-io/src/psync/jobs.hpp"

namespace murv::io {

using detail::run_blocking;

namespace {

IoError eof_error() { return IoError::from_kind(IoErrorKind::UnexpectedEof, std::string(kReadPastEnd)); }

std::uint32_t request_length(std::size_t remaining) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(remaining, platform::kUringMaxTransfer));
}

// Fills `destination` with requests on the queue, one in flight at a time.
boost::asio::awaitable<IoResult<void>> queue_fill(std::shared_ptr<CompletionPort> port,
                                                  std::shared_ptr<FileHandle> handle, std::span<std::byte> destination,
                                                  std::uint64_t offset, std::shared_ptr<const void> owner) {
    std::size_t done = 0;
    while (done < destination.size()) {
        auto transfer = detail::queue_transfer(port, detail::QueueOp::Read, handle->fd.get(), destination.data() + done,
                                               request_length(destination.size() - done), offset + done, owner);
        const std::int32_t result = co_await std::move(transfer);
        if (result < 0) co_return std::unexpected(IoError::from_os(-result));
        if (result == 0) co_return std::unexpected(eof_error());
        done += static_cast<std::size_t>(result);
    }
    co_return IoResult<void>{};
}

// Fills `destination` from the page cache on the calling thread where it can,
// and hands only what would wait to one pool job.
boost::asio::awaitable<IoResult<void>> pool_fill(std::shared_ptr<IoPool> pool, std::shared_ptr<FileHandle> handle,
                                                 std::span<std::byte> destination, std::uint64_t offset) {
    const jobs::CachedFill cached = jobs::fill_from_cache(handle->fd.get(), destination, offset);
    if (cached.error) co_return std::unexpected(*cached.error);
    if (cached.done == destination.size()) co_return IoResult<void>{};
    if (cached.at_end) co_return std::unexpected(eof_error());
    auto job = run_blocking<IoResult<void>>(
        pool, [handle = std::move(handle), rest = destination.subspan(cached.done), at = offset + cached.done] {
            return jobs::read_exact_into(handle->fd.get(), rest, at);
        });
    co_return co_await std::move(job);
}

}  // namespace

int DriverFile::native_handle() const { return handle_ ? handle_->fd.get() : -1; }

// Awaited tasks are built as named locals first: this compiler destroys
// temporaries inside a co_await operand at the wrong time.
//
// The public calls copy what they need into free coroutines, so an awaited
// call does not depend on the DriverFile it was made on.
namespace {

using Pool = std::shared_ptr<IoPool>;
using Port = std::shared_ptr<CompletionPort>;
using Handle = std::shared_ptr<FileHandle>;

IoTask<PathMetadata> do_file_len(Pool pool, Handle handle) {
    auto job = run_blocking<IoResult<PathMetadata>>(
        pool, [handle = std::move(handle)] { return platform::metadata_of_fd(handle->fd.get()); });
    co_return co_await std::move(job);
}

IoTask<SharedBytes> do_read_exact_at(Pool pool, Port port, Handle handle, std::uint64_t length, std::uint64_t offset) {
    if (length == 0) co_return SharedBytes{};
    ByteBuffer buffer(static_cast<std::size_t>(length));
    if (!port) {
        auto fill = pool_fill(std::move(pool), std::move(handle), buffer.span(), offset);
        auto filled = co_await std::move(fill);
        if (!filled) co_return std::unexpected(filled.error());
        co_return SharedBytes(std::move(buffer));
    }
    auto fill = queue_fill(port, handle, buffer.span(), offset, handle);
    auto filled = co_await std::move(fill);
    if (!filled) co_return std::unexpected(filled.error());
    co_return SharedBytes(std::move(buffer));
}

IoTask<void> do_read_exact_into(Pool pool, Port port, Handle handle, std::span<std::byte> destination,
                                std::uint64_t offset) {
    if (destination.empty()) co_return IoResult<void>{};
    if (!port) {
        auto fill = pool_fill(std::move(pool), std::move(handle), destination, offset);
        co_return co_await std::move(fill);
    }
    auto fill = queue_fill(port, handle, destination, offset, handle);
    co_return co_await std::move(fill);
}

IoTask<void> do_read_exact_into_ranges(Pool pool, Port port, Handle handle,
                                       std::vector<std::span<std::byte>> destinations, std::uint64_t offset) {
    if (!port) {
        // Leading ranges the page cache holds are filled here; the rest go to the pool as one job.
        std::size_t first = 0;
        for (; first < destinations.size(); ++first) {
            const jobs::CachedFill cached = jobs::fill_from_cache(handle->fd.get(), destinations[first], offset);
            if (cached.error) co_return std::unexpected(*cached.error);
            if (cached.at_end) co_return std::unexpected(eof_error());
            offset += cached.done;
            if (cached.done < destinations[first].size()) {
                destinations[first] = destinations[first].subspan(cached.done);
                break;
            }
        }
        if (first == destinations.size()) co_return IoResult<void>{};
        destinations.erase(destinations.begin(), destinations.begin() + static_cast<std::ptrdiff_t>(first));
        auto job = run_blocking<IoResult<void>>(pool, [handle = std::move(handle), destinations, offset] {
            std::uint64_t at = offset;
            for (std::span<std::byte> range : destinations) {
                if (auto filled = jobs::read_exact_into(handle->fd.get(), range, at); !filled) return filled;
                at += range.size();
            }
            return IoResult<void>{};
        });
        co_return co_await std::move(job);
    }
    std::uint64_t at = offset;
    for (std::span<std::byte> range : destinations) {
        auto fill = queue_fill(port, handle, range, at, handle);
        auto filled = co_await std::move(fill);
        if (!filled) co_return filled;
        at += range.size();
    }
    co_return IoResult<void>{};
}

IoTask<std::size_t> do_read_at(Pool pool, Port port, Handle handle, std::span<std::byte> destination,
                               std::uint64_t offset) {
    if (destination.empty()) co_return std::size_t{0};
    if (!port) {
        const jobs::CachedFill cached = jobs::fill_from_cache(handle->fd.get(), destination, offset);
        if (cached.error) co_return std::unexpected(*cached.error);
        if (cached.at_end || cached.done == destination.size()) co_return cached.done;
        auto job = run_blocking<IoResult<std::size_t>>(
            pool, [handle = std::move(handle), rest = destination.subspan(cached.done), at = offset + cached.done] {
                return jobs::read_at(handle->fd.get(), rest, at);
            });
        auto read = co_await std::move(job);
        if (!read) co_return read;
        co_return cached.done + *read;
    }
    auto transfer = detail::queue_transfer(port, detail::QueueOp::Read, handle->fd.get(), destination.data(),
                                           request_length(destination.size()), offset, handle);
    const std::int32_t result = co_await std::move(transfer);
    if (result < 0) co_return std::unexpected(IoError::from_os(-result));
    co_return static_cast<std::size_t>(result);
}

IoTask<SharedBytes> do_write_all_at(Pool pool, Port port, Handle handle, SharedBytes data, std::uint64_t offset) {
    if (data.empty()) co_return data;
    if (!port) {
        auto job = run_blocking<IoResult<SharedBytes>>(
            pool, [handle = std::move(handle), data = std::move(data), offset]() mutable -> IoResult<SharedBytes> {
                if (auto written = jobs::write_all_at(handle->fd.get(), data.span(), offset); !written) {
                    return std::unexpected(written.error());
                }
                return std::move(data);
            });
        co_return co_await std::move(job);
    }
    // The requests keep the bytes and the descriptor alive until the kernel is done.
    auto owner = std::make_shared<std::pair<SharedBytes, Handle>>(data, handle);
    std::size_t done = 0;
    while (done < data.size()) {
        auto transfer = detail::queue_transfer(port, detail::QueueOp::Write, handle->fd.get(),
                                               const_cast<std::byte*>(data.data() + done),
                                               request_length(data.size() - done), offset + done, owner);
        const std::int32_t result = co_await std::move(transfer);
        if (result < 0) co_return std::unexpected(IoError::from_os(-result));
        if (result == 0) {
            co_return std::unexpected(IoError::from_kind(IoErrorKind::WriteZero, std::string(kRefusedWrites)));
        }
        done += static_cast<std::size_t>(result);
    }
    co_return data;
}

IoTask<void> do_set_file_len(Pool pool, Handle handle, std::uint64_t length) {
    auto job = run_blocking<IoResult<void>>(
        pool, [handle = std::move(handle), length] { return platform::set_len(handle->fd.get(), length); });
    co_return co_await std::move(job);
}

IoTask<void> do_sync_file(Pool pool, Handle handle) {
    auto job = run_blocking<IoResult<void>>(
        pool, [handle = std::move(handle)] { return platform::sync_fd(handle->fd.get()); });
    co_return co_await std::move(job);
}

}  // namespace

IoTask<PathMetadata> DriverFile::file_len() const { return do_file_len(driver_->pool_, handle_); }

IoTask<SharedBytes> DriverFile::read_exact_at(std::uint64_t length, std::uint64_t offset) const {
    return do_read_exact_at(driver_->pool_, driver_->port_, handle_, length, offset);
}

IoTask<void> DriverFile::read_exact_into(std::span<std::byte> destination, std::uint64_t offset) const {
    return do_read_exact_into(driver_->pool_, driver_->port_, handle_, destination, offset);
}

IoTask<void> DriverFile::read_exact_into(std::vector<std::span<std::byte>> destinations, std::uint64_t offset) const {
    return do_read_exact_into_ranges(driver_->pool_, driver_->port_, handle_, std::move(destinations), offset);
}

IoTask<std::size_t> DriverFile::read_at(std::span<std::byte> destination, std::uint64_t offset) const {
    return do_read_at(driver_->pool_, driver_->port_, handle_, destination, offset);
}

IoTask<SharedBytes> DriverFile::write_all_at(SharedBytes data, std::uint64_t offset) const {
    return do_write_all_at(driver_->pool_, driver_->port_, handle_, std::move(data), offset);
}

IoTask<void> DriverFile::set_file_len(std::uint64_t length) const {
    return do_set_file_len(driver_->pool_, handle_, length);
}

IoTask<void> DriverFile::sync_file(bool) const { return do_sync_file(driver_->pool_, handle_); }

}  // namespace murv::io
