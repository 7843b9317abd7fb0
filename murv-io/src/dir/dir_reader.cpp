#include "murv-io/src/dir/dir_reader.hpp"

#include <cerrno>

#include "murv-io/src/driver/async_ops.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-io/src/platform/file_system.hpp"

namespace murv::io {

struct DirReader::Listing {
    platform::DirStream stream;  // closed once the listing has ended
};

namespace {

using Batch = std::vector<IoResult<DirEntry>>;

// Reads up to one batch; closes the stream at the end of the listing or after
// a listing error, which is the batch's last item.
Batch read_batch(DirReader::Listing& listing) {
    Batch batch;
    batch.reserve(DirReader::kBatchSize);
    while (batch.size() < DirReader::kBatchSize && listing.stream.is_open()) {
        auto next = listing.stream.next();
        if (!next) {
            batch.push_back(std::unexpected(next.error()));
            listing.stream.close();
            break;
        }
        if (!next->has_value()) {
            listing.stream.close();
            break;
        }
        std::string name = std::move((*next)->name);
        const int dir_fd = listing.stream.fd();
        auto own = platform::metadata_at(dir_fd, name.c_str(), false, false);
        // Removed since it was listed: as if the listing had not seen it.
        if (!own && own.error().os_code() == ENOENT) continue;
        DirEntry entry{std::move(name), false, std::move(own)};
        if (entry.metadata && entry.metadata->is_link()) {
            entry.is_link = true;
            entry.metadata = platform::metadata_at(dir_fd, entry.file_name.c_str(), true, true);
        }
        batch.push_back(std::move(entry));
    }
    return batch;
}

struct Refill {
    std::unique_ptr<DirReader::Listing> listing;
    Batch batch;
};

}  // namespace

DirReader::DirReader() = default;
DirReader::DirReader(DirReader&&) noexcept = default;
DirReader& DirReader::operator=(DirReader&&) noexcept = default;
DirReader::~DirReader() = default;

DirReader::DirReader(std::shared_ptr<IoPool> pool, std::unique_ptr<Listing> listing, Batch batch)
    : pool_(std::move(pool)), listing_(std::move(listing)), batch_(std::move(batch)) {
    if (listing_ && !listing_->stream.is_open()) listing_.reset();
}

boost::asio::awaitable<std::optional<IoResult<DirEntry>>> DirReader::next_entry() {
    if (cursor_ < batch_.size()) co_return std::move(batch_[cursor_++]);
    if (!listing_) co_return std::nullopt;
    // The listing belongs to the job while it reads the next batch.
    auto job = detail::run_blocking<Refill>(pool_, [listing = std::move(listing_)]() mutable {
        Batch batch = read_batch(*listing);
        return Refill{std::move(listing), std::move(batch)};
    });
    Refill refill = co_await std::move(job);
    batch_ = std::move(refill.batch);
    cursor_ = 0;
    if (refill.listing->stream.is_open() && !batch_.empty()) listing_ = std::move(refill.listing);
    if (batch_.empty()) co_return std::nullopt;
    co_return std::move(batch_[cursor_++]);
}

IoTask<DirReader> IoDriver::read_dir(std::filesystem::path path) const {
    auto job = detail::run_blocking<IoResult<Refill>>(pool_, [path = std::move(path)]() -> IoResult<Refill> {
        auto stream = platform::DirStream::open(path);
        if (!stream) return std::unexpected(stream.error());
        auto listing = std::make_unique<DirReader::Listing>(DirReader::Listing{std::move(*stream)});
        Batch batch = read_batch(*listing);
        return Refill{std::move(listing), std::move(batch)};
    });
    auto first = co_await std::move(job);
    if (!first) co_return std::unexpected(first.error());
    co_return DirReader(pool_, std::move(first->listing), std::move(first->batch));
}

}  // namespace murv::io
