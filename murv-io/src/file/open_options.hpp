#pragma once
// The open request under which every file of the driver is opened.

#include <cstdint>
#include <optional>

namespace murv::io {

struct OpenOptions {
    // Sharing with other openers; kept for callers that name it, the system here has no share modes.
    std::optional<std::uint32_t> share_mode;
    bool read = false;
    bool write = false;
    bool append = false;
    bool create = false;
    bool create_new = false;
    bool truncate = false;
    // Working-tree content: never follow a final symbolic link, never block on a
    // FIFO, and refuse anything but a regular file ("not a regular file: <path>").
    bool regular_file_only = false;

    static OpenOptions for_read() { return OpenOptions{.read = true}; }
    static OpenOptions for_write_create_truncate() {
        return OpenOptions{.write = true, .create = true, .truncate = true};
    }
};

}  // namespace murv::io
