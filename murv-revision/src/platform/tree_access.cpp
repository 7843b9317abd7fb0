#include "murv-revision/src/platform/tree_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace murv::revision::platform {

namespace {

std::unexpected<IoError> os_error(int code) { return std::unexpected(IoError::from_os(code)); }
std::unexpected<IoError> last_error() { return std::unexpected(IoError::last_os_error()); }

// Tree paths are "/"-separated names; "." and ".." and empty pieces could step
// around the walk's checks, so they are refused outright.
IoResult<void> check_tree_path(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) {
    return std::unexpected(IoError::from_kind(io::IoErrorKind::InvalidInput, std::string(io::kNulInPath)));
  }
  if (relative.empty()) return {};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    const std::string_view piece = relative.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece.empty() || piece == "." || piece == "..") {
      return std::unexpected(IoError::from_kind(io::IoErrorKind::InvalidFilename,
                                                "a working-tree path must name entries below its root"));
    }
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

std::atomic<bool> openat2_missing{false};

// openat2 with the resolution kept below `dir_fd`; -ENOSYS when the kernel lacks it.
int open_resolved(int dir_fd, const char* path, int flags, mode_t mode, bool follow_links) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (follow_links ? 0 : RESOLVE_NO_SYMLINKS);
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof(how));
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EAGAIN || errno == EINTR) continue;  // a rename raced the lookup
    return -errno;
  }
}

// Without openat2: one component at a time, none of them followed.
IoResult<Fd> open_by_components(int root_fd, std::string_view relative, int flags, mode_t mode) {
  Fd current(::openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return last_error();
  if (relative.empty()) {
    Fd self(::openat(root_fd, ".", flags | O_CLOEXEC));
    if (!self.valid()) return last_error();
    return self;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    const std::string piece(relative.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      Fd last(::openat(current.get(), piece.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!last.valid()) return last_error();
      return last;
    }
    Fd next(::openat(current.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return last_error();
    current = std::move(next);
    start = end + 1;
  }
}

IoResult<Fd> open_beneath(const TreeRoot& root, std::string_view relative, int flags, mode_t mode,
                          FinalLink link = FinalLink::Keep) {
  if (auto checked = check_tree_path(relative); !checked) return std::unexpected(checked.error());
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    const int fd = open_resolved(root.fd(), path.c_str(), flags, mode, link == FinalLink::Follow);
    if (fd >= 0) return Fd(fd);
    if (fd != -ENOSYS) return os_error(-fd);
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  // Following a final link is only safe where the kernel keeps the lookup below the
  // root; here a final link is refused instead.
  if (link == FinalLink::Follow) {
    auto kept = open_by_components(root.fd(), relative, O_PATH, 0);
    if (!kept) return kept;
    struct stat st;
    if (::fstat(kept->get(), &st) != 0) return last_error();
    if (S_ISLNK(st.st_mode)) return os_error(EXDEV);
  }
  return open_by_components(root.fd(), relative, flags, mode);
}

std::pair<std::string_view, std::string_view> split_last(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

EntryType entry_type_of_mode(unsigned mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  if (S_ISREG(mode)) return EntryType::File;
  return EntryType::Special;
}

}  // namespace

IoResult<std::shared_ptr<const TreeRoot>> TreeRoot::open(const std::filesystem::path& root) {
  if (root.empty()) return os_error(ENOENT);
  if (root.native().find('\0') != std::string::npos) {
    return std::unexpected(IoError::from_kind(io::IoErrorKind::InvalidInput, std::string(io::kNulInPath)));
  }
  Fd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_error();
  return std::shared_ptr<const TreeRoot>(new TreeRoot(root, std::move(fd)));
}

std::filesystem::path TreeRoot::native(std::string_view relative) const {
  if (relative.empty()) return path_;
  return path_ / std::filesystem::path(std::string(relative));
}

std::string join_tree_path(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (name.empty()) return std::string(directory);
  std::string joined;
  joined.reserve(directory.size() + 1 + name.size());
  joined.append(directory).append("/").append(name);
  return joined;
}

IoResult<Fd> open_directory(const TreeRoot& root, std::string_view relative) {
  return open_beneath(root, relative, O_RDONLY | O_DIRECTORY, 0);
}

IoResult<ParentAndLeaf> open_parent(const TreeRoot& root, std::string_view relative) {
  if (auto checked = check_tree_path(relative); !checked) return std::unexpected(checked.error());
  if (relative.empty()) {
    return std::unexpected(IoError::from_kind(io::IoErrorKind::InvalidInput, "the working-tree root has no parent"));
  }
  auto [directory, leaf] = split_last(relative);
  auto parent = open_beneath(root, directory, O_PATH | O_DIRECTORY, 0);
  if (!parent) return std::unexpected(parent.error());
  return ParentAndLeaf{std::move(*parent), std::string(leaf)};
}

IoResult<PathMetadata> entry_metadata(const TreeRoot& root, std::string_view relative, FinalLink link) {
  if (link == FinalLink::Follow || relative.empty()) {
    auto target = open_beneath(root, relative, O_PATH, 0, FinalLink::Follow);
    if (!target) return std::unexpected(target.error());
    return io::platform::metadata_of_fd(target->get());
  }
  auto at = open_parent(root, relative);
  if (!at) return std::unexpected(at.error());
  return io::platform::metadata_at(at->parent.get(), at->leaf.c_str(), false, true);
}

std::optional<bool> exists_with_exact_spelling(const TreeRoot& root, std::string_view relative) {
  auto at = open_parent(root, relative);
  if (!at) return at.error().os_code() == ENAMETOOLONG ? std::nullopt : std::optional<bool>(false);
  struct stat st;
  if (::fstatat(at->parent.get(), at->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENAMETOOLONG) return std::nullopt;
    return false;
  }
  Fd listing_fd(::openat(at->parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd.valid()) return std::nullopt;
  if (!io::platform::directory_folds_case(listing_fd.get())) return true;
  // A folding directory answers for any spelling: look for this one among its names.
  DIR* dir = ::fdopendir(listing_fd.release());
  if (dir == nullptr) return std::nullopt;
  std::optional<bool> found = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) found = std::nullopt;
      break;
    }
    if (at->leaf == entry->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

IoResult<void> create_directories(const TreeRoot& root, std::string_view relative) {
  if (auto checked = check_tree_path(relative); !checked) return checked;
  Fd current(::openat(root.fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return last_error();
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t end = relative.find('/', start);
    const std::string piece(relative.substr(start, end == std::string_view::npos ? end : end - start));
    if (::mkdirat(current.get(), piece.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
    // An existing link in the chain is refused here, never walked through.
    Fd next(::openat(current.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return last_error();
    current = std::move(next);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

namespace {

// Opens a regular file for reading, refusing links, FIFOs and devices without blocking on them.
IoResult<Fd> open_regular_for_read(const TreeRoot& root, std::string_view relative) {
  auto fd = open_beneath(root, relative, O_RDONLY | O_NONBLOCK, 0);
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError::from_kind(io::IoErrorKind::InvalidInput, "not a regular file"));
  }
  return fd;
}

IoResult<Fd> create_regular_for_write(const TreeRoot& root, std::string_view relative, mode_t mode) {
  auto at = open_parent(root, relative);
  if (!at) return std::unexpected(at.error());
  // O_NONBLOCK: a FIFO at the path fails at once instead of waiting for a reader.
  Fd fd(::openat(at->parent.get(), at->leaf.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) return last_error();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError::from_kind(io::IoErrorKind::InvalidInput, "not a regular file"));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

IoResult<PathMetadata> write_whole_file(const TreeRoot& root, std::string_view relative,
                                        std::span<const std::byte> content) {
  auto fd = create_regular_for_write(root, relative, 0666);
  if (!fd) return std::unexpected(fd.error());
  std::size_t written = 0;
  while (written < content.size()) {
    auto put = io::platform::sequential_write(fd->get(), content.data() + written, content.size() - written);
    if (!put) return std::unexpected(put.error());
    if (*put == 0) {
      return std::unexpected(IoError::from_kind(io::IoErrorKind::WriteZero, std::string(io::kWriteWholeBuffer)));
    }
    written += *put;
  }
  return io::platform::metadata_of_fd(fd->get());
}

IoResult<std::uint64_t> copy_file(const TreeRoot& root, std::string_view from, std::string_view to) {
  auto source = open_regular_for_read(root, from);
  if (!source) return std::unexpected(source.error());
  struct stat st;
  if (::fstat(source->get(), &st) != 0) return last_error();
  auto target = create_regular_for_write(root, to, st.st_mode & 07777);
  if (!target) return std::unexpected(target.error());
  return io::platform::copy_file_contents(source->get(), target->get());
}

IoResult<void> rename_entry(const TreeRoot& root, std::string_view from, std::string_view to) {
  auto source = open_parent(root, from);
  if (!source) return std::unexpected(source.error());
  auto target = open_parent(root, to);
  if (!target) return std::unexpected(target.error());
  if (::renameat(source->parent.get(), source->leaf.c_str(), target->parent.get(), target->leaf.c_str()) != 0) {
    return last_error();
  }
  return {};
}

IoResult<void> remove_entry(const TreeRoot& root, std::string_view relative) {
  auto at = open_parent(root, relative);
  if (!at) return std::unexpected(at.error());
  struct stat st;
  if (::fstatat(at->parent.get(), at->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(at->parent.get(), at->leaf.c_str(), flags) != 0) return last_error();
  return {};
}

IoResult<void> remove_tree(const TreeRoot& root, std::string_view relative) {
  auto at = open_parent(root, relative);
  if (!at) return std::unexpected(at.error());
  struct stat st;
  if (::fstatat(at->parent.get(), at->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  // The tree walk opens and removes relative to descriptors, so the parent must be a
  // real directory descriptor rather than a path-only one.
  Fd parent(::openat(at->parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return last_error();
  return io::platform::remove_tree_at(parent.get(), at->leaf);
}

IoResult<void> clear_read_only(const TreeRoot& root, std::string_view relative) {
  auto at = open_parent(root, relative);
  if (!at) return std::unexpected(at.error());
  struct stat st;
  if (::fstatat(at->parent.get(), at->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (S_ISLNK(st.st_mode)) return {};  // a link has no permission bits of its own
  if (::fchmodat(at->parent.get(), at->leaf.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) != 0) return last_error();
  return {};
}

IoResult<DirectoryListing> DirectoryListing::open(const TreeRoot& root, std::string_view relative) {
  auto fd = open_directory(root, relative);
  if (!fd) return std::unexpected(fd.error());
  DIR* dir = ::fdopendir(fd->get());
  if (dir == nullptr) return last_error();
  fd->release();
  return DirectoryListing(dir);
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
    dir_ = other.dir_;
    other.dir_ = nullptr;
  }
  return *this;
}

DirectoryListing::~DirectoryListing() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

IoResult<bool> DirectoryListing::next_batch(std::vector<RawEntry>& out, std::size_t limit) {
  if (dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  const int dir_fd = ::dirfd(dir);
  for (std::size_t taken = 0; taken < limit;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      ::closedir(dir);
      dir_ = nullptr;
      return false;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    RawEntry raw{name, EntryType::File, std::nullopt};
    switch (entry->d_type) {
      case DT_DIR: raw.type = EntryType::Directory; break;
      case DT_LNK: raw.type = EntryType::Link; break;
      case DT_REG: raw.type = EntryType::File; break;
      case DT_UNKNOWN: raw.type = EntryType::File; break;
      default: raw.type = EntryType::Special; break;
    }
    // Files need their size and times; a type the listing could not tell is asked too.
    if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
      auto metadata = io::platform::metadata_at(dir_fd, name, false, false);
      // Gone since it was listed, or unreadable: such an entry is left out.
      if (!metadata) continue;
      raw.type = entry_type_of_mode(metadata->mode);
      if (raw.type == EntryType::File) raw.metadata = std::move(*metadata);
    }
    out.push_back(std::move(raw));
    ++taken;
  }
  return true;
}

}  // namespace murv::revision::platform
