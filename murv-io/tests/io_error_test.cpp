// The errno table, the texts of the driver's errors, and an IoError travelling
// as the cause of an error set's Internal.

#include <cerrno>

#include <gtest/gtest.h>

#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/error/io_error.hpp"

namespace murv::io {
namespace {

struct KindCase {
    int code;
    IoErrorKind kind;
};

TEST(IoErrorTest, ErrnoTableGivesKinds) {
    const KindCase cases[] = {
        {ENOENT, IoErrorKind::NotFound},          {EACCES, IoErrorKind::PermissionDenied},
        {EPERM, IoErrorKind::PermissionDenied},   {EEXIST, IoErrorKind::AlreadyExists},
        {ENOTEMPTY, IoErrorKind::DirectoryNotEmpty}, {ENOTDIR, IoErrorKind::NotADirectory},
        {EISDIR, IoErrorKind::IsADirectory},      {EROFS, IoErrorKind::ReadOnlyFilesystem},
        {ENOSPC, IoErrorKind::StorageFull},       {EDQUOT, IoErrorKind::StorageFull},
        {EXDEV, IoErrorKind::CrossesDevices},     {EBUSY, IoErrorKind::ResourceBusy},
        {ETXTBSY, IoErrorKind::ResourceBusy},     {EAGAIN, IoErrorKind::WouldBlock},
        {ETIMEDOUT, IoErrorKind::TimedOut},       {EINTR, IoErrorKind::Interrupted},
        {EINVAL, IoErrorKind::InvalidInput},      {ENAMETOOLONG, IoErrorKind::InvalidFilename},
        {ELOOP, IoErrorKind::FilesystemLoop},     {ENOMEM, IoErrorKind::OutOfMemory},
        {ENOSYS, IoErrorKind::Unsupported},       {EOPNOTSUPP, IoErrorKind::Unsupported},
        {EIO, IoErrorKind::Uncategorized},        {ECANCELED, IoErrorKind::Uncategorized},
    };
    for (const KindCase& c : cases) {
        const IoError error = IoError::from_os(c.code);
        EXPECT_EQ(error.kind(), c.kind) << c.code;
        EXPECT_EQ(io_error_kind(error), c.kind) << c.code;
        EXPECT_TRUE(error.is_os_error());
    }
}

TEST(IoErrorTest, SharingAndLockViolations) {
    EXPECT_TRUE(is_sharing_violation(IoError::from_os(EBUSY)));
    EXPECT_TRUE(is_sharing_violation(IoError::from_os(ETXTBSY)));
    EXPECT_FALSE(is_sharing_violation(IoError::from_os(EACCES)));
    EXPECT_TRUE(is_lock_violation(IoError::from_os(EWOULDBLOCK)));
    EXPECT_FALSE(is_lock_violation(IoError::from_os(EBUSY)));
    EXPECT_FALSE(is_sharing_violation(IoError::from_kind(IoErrorKind::ResourceBusy, "busy")));
}

TEST(IoErrorTest, Texts) {
    const IoError missing = IoError::from_os(ENOENT);
    EXPECT_EQ(missing.to_string(), fmt::format("No such file or directory (os error {})", ENOENT));
    EXPECT_EQ(missing.debug_string(),
              fmt::format("Os {{ code: {}, kind: NotFound, message: \"No such file or directory\" }}", ENOENT));

    const IoError eof = IoError::from_kind(IoErrorKind::UnexpectedEof, "file shrank while reading");
    EXPECT_FALSE(eof.is_os_error());
    EXPECT_EQ(eof.to_string(), "file shrank while reading");
    EXPECT_EQ(eof.debug_string(), "Custom { kind: UnexpectedEof, error: \"file shrank while reading\" }");
}

TEST(IoErrorTest, TravelsAsTheCauseOfInternal) {
    namespace es = murv::error_set;
    auto store_open = []() -> es::Result<int, es::StoreError> {
        return std::unexpected(es::wrap_error_with_message<es::StoreError>(IoError::from_os(ENOENT), "open file: x"));
    };
    auto result = store_open();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(fmt::format("{}", result.error()),
              fmt::format("open file: x: No such file or directory (os error {})", ENOENT));
}

}  // namespace
}  // namespace murv::io
