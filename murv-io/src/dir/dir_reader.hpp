#pragma once
// A directory listing handed out one entry at a time from batches of up to 256
// read by one pool job each.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "murv-io/src/error/io_error.hpp"
#include "murv-io/src/file/path_metadata.hpp"

namespace murv::io {

class IoPool;

struct DirEntry {
    // The name inside the listed directory, without any directory part.
    std::string file_name;
    // A symbolic link; it is never entered or followed by the listing itself.
    bool is_link = false;
    // For a link, the metadata of its target (or the error of reading it, for a
    // dangling link); otherwise the entry's own, without volume, link count and index.
    IoResult<PathMetadata> metadata;
};

class DirReader {
public:
    static constexpr std::size_t kBatchSize = 256;
    struct Listing;

    DirReader();
    DirReader(DirReader&&) noexcept;
    DirReader& operator=(DirReader&&) noexcept;
    ~DirReader();

    // The next entry; an error is a listing error, after which the listing
    // ends; none at the end. Needs exclusive use.
    boost::asio::awaitable<std::optional<IoResult<DirEntry>>> next_entry();

private:
    friend class IoDriver;
    DirReader(std::shared_ptr<IoPool> pool, std::unique_ptr<Listing> listing, std::vector<IoResult<DirEntry>> batch);

    std::shared_ptr<IoPool> pool_;
    std::unique_ptr<Listing> listing_;  // none once the listing has ended
    std::vector<IoResult<DirEntry>> batch_;
    std::size_t cursor_ = 0;
};

}  // namespace murv::io
