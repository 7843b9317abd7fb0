#include "murv-revision/src/fs/filesystem_provider.hpp"

namespace murv::revision {

FilesystemOperation::FilesystemOperation(std::filesystem::path root)
    : root_(std::move(root)), tree_(platform::TreeRoot::open(root_)) {}

std::vector<FileMtimeRecord> FilesystemOperation::take_pending_mtimes() {
  std::vector<FileMtimeRecord> taken;
  FileMtimeRecord record;
  while (pending_mtimes_.pop(record)) taken.push_back(record);
  return taken;
}

base::Task<FsResult<SharedFilesystemOperation>> OsFilesystemProvider::start_filesystem_operation() const {
  co_return std::make_shared<FilesystemOperation>(root_);
}

base::Task<FsResult<SharedFilesystemOperation>> InvalidFilesystemProvider::start_filesystem_operation() const {
  co_return std::unexpected(error_set::internal_error_from_text<FilesystemError>(kInvalidProviderMessage));
}

base::Task<FsResult<void>> finish_filesystem_operation(FilesystemOperation& op) {
  if (!op.take_finalization()) {
    co_return std::unexpected(error_set::internal_error_from_text<FilesystemError>(kAlreadyFinalizedMessage));
  }
  co_return FsResult<void>{};
}

FilesystemError io_error_to_internal(io::IoError error, std::source_location where) {
  return error_set::internal_error_from_text<FilesystemError>(error.to_string(), where);
}

}  // namespace murv::revision
