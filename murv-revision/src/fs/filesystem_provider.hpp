#pragma once
// The one way the engine reads and changes a working tree: a provider opens a
// FilesystemOperation, the batch's shared record, and every file query, listing,
// write, rename, removal and comparison is an operation on it. Paths are the
// "/"-separated text of a repository path, relative to the working-copy root.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/lockfree/queue.hpp>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-revision/src/platform/tree_access.hpp"

namespace murv::revision {

using error_set::FilesystemError;
template <class T>
using FsResult = error_set::Result<T, FilesystemError>;

// The new modification time of a written file, for the path's "file-mtime" record.
struct FileMtimeRecord {
  std::array<std::uint8_t, 32> key_hash{};
  std::uint64_t mtime = 0;  // milliseconds since 1970; 0 when the path is not a file
};

class FilesystemOperation {
 public:
  // Opens the root once, here; a root that cannot be opened fails each operation
  // that touches the tree, not the start.
  explicit FilesystemOperation(std::filesystem::path root);
  FilesystemOperation(const FilesystemOperation&) = delete;
  FilesystemOperation& operator=(const FilesystemOperation&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const io::IoResult<std::shared_ptr<const platform::TreeRoot>>& tree() const { return tree_; }

  // The working-tree change mark: only ever set.
  void mark_changed() { changed_.store(true, std::memory_order_relaxed); }
  bool changed() const { return changed_.load(std::memory_order_relaxed); }
  bool finalized() const { return finalized_.load(std::memory_order_acquire); }
  // Sets `finalized`; true when this call was the first.
  bool take_finalization() { return !finalized_.exchange(true, std::memory_order_acq_rel); }

  void queue_mtime(const FileMtimeRecord& record) { pending_mtimes_.push(record); }
  // Every queued record in queue order; the operation's queue is left empty.
  std::vector<FileMtimeRecord> take_pending_mtimes();

 private:
  std::filesystem::path root_;
  io::IoResult<std::shared_ptr<const platform::TreeRoot>> tree_;
  boost::lockfree::queue<FileMtimeRecord> pending_mtimes_{0};
  std::atomic<bool> finalized_{false};
  std::atomic<bool> changed_{false};
};

using SharedFilesystemOperation = std::shared_ptr<FilesystemOperation>;

class FilesystemProvider {
 public:
  virtual ~FilesystemProvider() = default;
  virtual base::Task<FsResult<SharedFilesystemOperation>> start_filesystem_operation() const = 0;
};

// Shows the working tree as the files below `root` (empty when the context has no working path).
class OsFilesystemProvider final : public FilesystemProvider {
 public:
  explicit OsFilesystemProvider(std::filesystem::path root) : root_(std::move(root)) {}
  base::Task<FsResult<SharedFilesystemOperation>> start_filesystem_operation() const override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Installed where no working tree may be touched.
class InvalidFilesystemProvider final : public FilesystemProvider {
 public:
  base::Task<FsResult<SharedFilesystemOperation>> start_filesystem_operation() const override;
};

inline constexpr std::string_view kInvalidProviderMessage =
    "Attempting a filesystem operation on an invalid filesystem provider";
inline constexpr std::string_view kAlreadyFinalizedMessage = "Operation already finalized";

// Ends the operation once; a second finish fails and changes nothing.
base::Task<FsResult<void>> finish_filesystem_operation(FilesystemOperation& op);

// Opens an operation, runs `work` with it and finishes it. The work's error wins over a
// finish error; the result is in the work's error set.
template <class Work>
auto with_filesystem_operation(const FilesystemProvider& provider, Work work)
    -> decltype(work(std::declval<SharedFilesystemOperation>())) {
  using WorkResult = typename decltype(work(std::declval<SharedFilesystemOperation>()))::value_type;
  using Set = typename WorkResult::error_type;
  auto started = co_await provider.start_filesystem_operation();
  if (!started) {
    auto failure = error_set::add_error_context<Set>(std::move(started), "Failed to start filesystem operation");
    co_return WorkResult(std::unexpected(std::move(failure).error()));
  }
  SharedFilesystemOperation op = std::move(*started);
  WorkResult result = co_await work(op);
  auto finished = co_await finish_filesystem_operation(*op);
  op.reset();
  if (!result) co_return result;
  if (!finished) {
    auto failure = error_set::add_error_context<Set>(std::move(finished), "Failed to finish filesystem operation");
    co_return WorkResult(std::unexpected(std::move(failure).error()));
  }
  co_return result;
}

// The bracket when `wanted`; otherwise the work runs with no operation.
template <class Work>
auto with_optional_filesystem_operation(const FilesystemProvider& provider, bool wanted, Work work)
    -> decltype(work(std::optional<SharedFilesystemOperation>())) {
  if (!wanted) co_return co_await work(std::optional<SharedFilesystemOperation>());
  co_return co_await with_filesystem_operation(
      provider, [&work](SharedFilesystemOperation op) { return work(std::optional<SharedFilesystemOperation>(op)); });
}

// The one conversion of an I/O error at the provider boundary.
FilesystemError io_error_to_internal(io::IoError error,
                                     std::source_location where = std::source_location::current());

}  // namespace murv::revision
