#pragma once
// The metadata record of a path or an open file, in the attribute-bit form that
// stores and the working tree read everywhere.

#include <cstdint>
#include <optional>

namespace murv::io {

inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
// The tag a symbolic link carries.
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;

struct PathMetadata {
    std::uint32_t attributes = 0;
    // File times: 100-nanosecond intervals since 1601-01-01 UTC.
    std::uint64_t creation_time = 0;
    std::uint64_t last_access_time = 0;
    std::uint64_t last_write_time = 0;
    std::optional<std::uint64_t> change_time;
    std::uint64_t size = 0;
    std::uint32_t reparse_tag = 0;
    // Present only when read from an open file or a path query, not from a listing.
    std::optional<std::uint32_t> volume_serial_number;
    std::optional<std::uint32_t> number_of_links;
    std::optional<std::uint64_t> file_index;
    // The permission and type bits as the file system keeps them (executable bit included).
    std::uint32_t mode = 0;

    bool is_link() const {
        return (attributes & kAttributeReparsePoint) != 0 && (reparse_tag & kReparseTagNameSurrogate) != 0;
    }
    bool is_dir() const { return (attributes & kAttributeDirectory) != 0 && !is_link(); }
    bool is_file() const { return !is_dir() && !is_link(); }
    bool is_read_only() const { return (attributes & kAttributeReadOnly) != 0; }
    std::uint64_t len() const { return size; }
    std::uint64_t modified() const { return last_write_time; }

    friend bool operator==(const PathMetadata&, const PathMetadata&) = default;
};

}  // namespace murv::io
