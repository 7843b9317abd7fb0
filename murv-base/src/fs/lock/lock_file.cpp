#include "murv-base/src/fs/lock/lock_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/platform/file_lock.hpp"
#include "murv-base/src/runtime/spawn.hpp"

namespace murv::base {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr const char* kLogTarget = "murv_base::fs::lock";

struct GuardedPath {
  fs::path folder;  // empty for a bare file name
  std::string name;
};

// The last component and what precedes it, as path-component rules see them: trailing
// separators and "." components are skipped; a root, an empty path and ".." have no file.
std::optional<GuardedPath> split_guarded_path(const std::string& text) {
  size_t end = text.size();
  for (;;) {
    while (end > 0 && text[end - 1] == '/') --end;
    bool dot_component = end > 0 && text[end - 1] == '.' && (end == 1 || text[end - 2] == '/');
    if (!dot_component) break;
    if (end == 1) return std::nullopt;
    end -= 1;
  }
  if (end == 0) return std::nullopt;
  size_t slash = text.rfind('/', end - 1);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = text.substr(start, end - start);
  if (name == "..") return std::nullopt;
  size_t folder_end = start;
  while (folder_end > 1 && text[folder_end - 1] == '/') --folder_end;
  return GuardedPath{fs::path(text.substr(0, folder_end)), std::move(name)};
}

std::expected<fs::path, IoError> canonical_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return std::unexpected(IoError::os(ec.value()));
  return canonical;
}

}  // namespace

LockFileGuard& LockFileGuard::operator=(LockFileGuard&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

void LockFileGuard::release() {
  if (!fd_.valid()) return;
  platform::unlock(fd_);
  fd_.reset();
}

std::expected<platform::UniqueFd, IoError> open_lock_file(const fs::path& lock_path) {
  auto fd = platform::open_lock_file(lock_path);
  if (!fd) return std::unexpected(IoError::os(fd.error()));
  return std::move(*fd);
}

Task<LockResult> wait_file_lock(fs::path lock_path, LockWaitSettings settings) {
  auto fd = open_lock_file(lock_path);
  if (!fd) {
    co_await sleep_for(std::chrono::milliseconds(10));
    fd = open_lock_file(lock_path);
    if (!fd) co_return std::unexpected(fd.error());
  }

  const auto start = steady_clock::now();
  steady_clock::duration delay = std::chrono::microseconds(200);
  bool warned = false;
  for (;;) {
    auto attempt = platform::try_lock_exclusive(*fd);
    if (!attempt) co_return std::unexpected(IoError::os(attempt.error()));
    if (*attempt == platform::LockAttempt::acquired) co_return LockFileGuard(std::move(*fd));

    if (!warned && steady_clock::now() - start >= settings.warn_after) {
      auto waited = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - start);
      MURV_LOG_WARN(kLogTarget, "Still waiting for lock \"{}\" held by another process after {} seconds",
                    lock_path.native(), waited.count());
      warned = true;
    }
    co_await sleep_for(delay);
    delay = std::min<steady_clock::duration>(delay * 2, std::chrono::milliseconds(10));
  }
}

Task<LockResult> acquire_file_lock(fs::path path, bool create_folders) {
  auto guarded = split_guarded_path(path.native());
  if (!guarded) co_return std::unexpected(IoError::other("Acquiring file lock on path with no file"));

  if (create_folders && !guarded->folder.empty()) {
    struct stat info {};
    if (::stat(guarded->folder.c_str(), &info) != 0) {
      std::error_code ec;
      fs::create_directories(guarded->folder, ec);
      if (ec) co_return std::unexpected(IoError::os(ec.value()));
    }
  }
  auto folder = canonical_folder(guarded->folder);
  if (!folder) co_return std::unexpected(folder.error());

  fs::path lock_path = *folder / (guarded->name + ".lock");
  auto guard = co_await wait_file_lock(lock_path);
  if (!guard) {
    co_return std::unexpected(IoError::other(fmt::format("Failed to acquire lock file \"{}\"", lock_path.native())));
  }
  co_return std::move(guard);
}

Task<LockResult> lock_directory(fs::path folder) {
  auto canonical = canonical_folder(folder);
  if (!canonical) co_return std::unexpected(canonical.error());
  co_return co_await wait_file_lock(*canonical / "lock");
}

}  // namespace murv::base
