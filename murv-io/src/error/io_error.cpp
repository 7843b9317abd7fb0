#include "murv-io/src/error/io_error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "murv-io/src/platform/errno_table.hpp"

namespace murv::io {

std::string_view io_error_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::AlreadyExists: return "AlreadyExists";
        case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
        case IoErrorKind::NotADirectory: return "NotADirectory";
        case IoErrorKind::IsADirectory: return "IsADirectory";
        case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
        case IoErrorKind::StorageFull: return "StorageFull";
        case IoErrorKind::CrossesDevices: return "CrossesDevices";
        case IoErrorKind::ResourceBusy: return "ResourceBusy";
        case IoErrorKind::WouldBlock: return "WouldBlock";
        case IoErrorKind::TimedOut: return "TimedOut";
        case IoErrorKind::Interrupted: return "Interrupted";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::InvalidData: return "InvalidData";
        case IoErrorKind::InvalidFilename: return "InvalidFilename";
        case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
        case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
        case IoErrorKind::WriteZero: return "WriteZero";
        case IoErrorKind::OutOfMemory: return "OutOfMemory";
        case IoErrorKind::Unsupported: return "Unsupported";
        case IoErrorKind::Other: return "Other";
        case IoErrorKind::Uncategorized: return "Uncategorized";
    }
    return "Uncategorized";
}

IoError IoError::from_os(int os_code) { return IoError(platform::kind_from_errno(os_code), os_code, {}); }

IoError IoError::last_os_error() { return from_os(errno); }

IoError IoError::from_kind(IoErrorKind kind, std::string message) { return IoError(kind, 0, std::move(message)); }

std::string IoError::to_string() const {
    if (is_os_error()) return fmt::format("{} (os error {})", platform::errno_message(os_code_), os_code_);
    return message_;
}

namespace {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string IoError::debug_string() const {
    if (is_os_error()) {
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", os_code_, io_error_kind_name(kind_),
                           quoted(platform::errno_message(os_code_)));
    }
    return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(kind_), quoted(message_));
}

bool is_sharing_violation(const IoError& error) {
    return error.is_os_error() && platform::errno_is_sharing_violation(error.os_code());
}

bool is_lock_violation(const IoError& error) {
    return error.is_os_error() && platform::errno_is_lock_violation(error.os_code());
}

}  // namespace murv::io
