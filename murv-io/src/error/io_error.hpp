#pragma once
// The one error type of every file operation of the driver: either an
// operating-system error number, or a kind with a fixed message. The driver
// never adds context; callers convert it at their call site.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace murv::error_set {
class DebugWriter;
}

namespace murv::io {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    DirectoryNotEmpty,
    NotADirectory,
    IsADirectory,
    ReadOnlyFilesystem,
    StorageFull,
    CrossesDevices,
    ResourceBusy,
    WouldBlock,
    TimedOut,
    Interrupted,
    InvalidInput,
    InvalidData,
    InvalidFilename,
    FilesystemLoop,
    UnexpectedEof,
    WriteZero,
    OutOfMemory,
    Unsupported,
    Other,
    Uncategorized,
};

std::string_view io_error_kind_name(IoErrorKind kind);

class IoError {
public:
    // An error number as the failing system call reported it.
    static IoError from_os(int os_code);
    // The error number of the calling thread.
    static IoError last_os_error();
    // A kind with a fixed message.
    static IoError from_kind(IoErrorKind kind, std::string message);

    IoErrorKind kind() const { return kind_; }
    // 0 when the error was built from a kind and a message.
    int os_code() const { return os_code_; }
    bool is_os_error() const { return os_code_ != 0; }
    // The fixed message, empty for an operating-system error.
    const std::string& message() const { return message_; }

    // "No such file or directory (os error 2)", or the fixed message.
    std::string to_string() const;
    // Os { code: 2, kind: NotFound, message: "No such file or directory" }, or
    // Custom { kind: InvalidInput, error: "..." }.
    std::string debug_string() const;

    // The error library's interface: an IoError is the cause callers put into
    // their set's Internal (wrap_error_with_message).
    void write_message(std::string& out) const;
    void write_debug(error_set::DebugWriter& w) const;

    friend bool operator==(const IoError&, const IoError&) = default;

private:
    IoError(IoErrorKind kind, int os_code, std::string message)
        : kind_(kind), os_code_(os_code), message_(std::move(message)) {}

    IoErrorKind kind_;
    int os_code_;
    std::string message_;
};

// The kind of an error: the kind it was built with, or the kind that the
// errno table gives its error number.
inline IoErrorKind io_error_kind(const IoError& error) { return error.kind(); }

// Sharing and lock violations (busy files, locks held by others): callers that
// retry such failures test for them here instead of naming numbers.
bool is_sharing_violation(const IoError& error);
bool is_lock_violation(const IoError& error);

template <class T>
using IoResult = std::expected<T, IoError>;

// Fixed messages of the driver.
inline constexpr std::string_view kNulInPath = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view kFileShrank = "file shrank while reading";
inline constexpr std::string_view kReadPastEnd = "file ended before the requested read length";
inline constexpr std::string_view kRefusedWrites = "file refused further writes";
inline constexpr std::string_view kWriteWholeBuffer = "failed to write whole buffer";

}  // namespace murv::io
