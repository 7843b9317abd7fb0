#include "murv-io/src/error/io_error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "murv-error-set/src/text/debug_writer.hpp"
#include "murv-error-set/src/traced/os_error.hpp"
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
    std::string out;
    write_message(out);
    return out;
}

std::string IoError::debug_string() const {
    std::string out;
    error_set::DebugWriter w(out, false);
    write_debug(w);
    return out;
}

void IoError::write_message(std::string& out) const {
    if (is_os_error()) {
        error_set::OsError{os_code_}.write_message(out);
    } else {
        out += message_;
    }
}

void IoError::write_debug(error_set::DebugWriter& w) const {
    if (is_os_error()) {
        w.debug_struct("Os")
            .field("code", [&] { w.write(fmt::format("{}", os_code_)); })
            .field("kind", [&] { w.write(io_error_kind_name(kind_)); })
            .field("message", [&] { w.write_quoted(platform::errno_message(os_code_)); })
            .finish();
        return;
    }
    w.debug_struct("Custom")
        .field("kind", [&] { w.write(io_error_kind_name(kind_)); })
        .field("error", [&] { w.write_quoted(message_); })
        .finish();
}

bool is_sharing_violation(const IoError& error) {
    return error.is_os_error() && platform::errno_is_sharing_violation(error.os_code());
}

bool is_lock_violation(const IoError& error) {
    return error.is_os_error() && platform::errno_is_lock_violation(error.os_code());
}

}  // namespace murv::io
