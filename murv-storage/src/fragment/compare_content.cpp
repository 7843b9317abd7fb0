#include "murv-storage/src/fragment/compare_content.hpp"

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/content_file.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"

namespace murv::storage {
namespace {

using error_set::Result;

constexpr std::string_view kLogTarget = "murv_storage::write";
// Files up to this size are hashed whole without asking the store.
constexpr std::uint64_t kWholeHashLimit = 0x8000;
// The read window of the list walk.
constexpr std::uint64_t kWindow = 0x80000;

ContentComparison same_or(bool equal, ContentComparison otherwise) {
  return equal ? ContentComparison::Same : otherwise;
}

// What a fetch of a fragment of the stored side answers: the content, checked.
ReadOptions comparison_read_options() {
  return ReadOptions{.decompress = 1, .verify = 1, .local_first = 1, .read_remote = 1};
}

std::vector<FragmentListEntry> list_entries(const Bytes& payload) {
  std::vector<FragmentListEntry> entries;
  entries.reserve(payload.size() / kFragmentListEntrySize);
  for (std::size_t offset = 0; offset + kFragmentListEntrySize <= payload.size(); offset += kFragmentListEntrySize) {
    entries.push_back(read_list_entry(payload.data() + offset));
  }
  return entries;
}

struct Window {
  std::uint64_t start = 0;
  Bytes bytes;
  bool holds(std::uint64_t from, std::uint64_t to) const {
    return !bytes.empty() && from >= start && to <= start + bytes.size();
  }
};

using WindowRead = base::JoinHandle<Result<Bytes, io::IoError>>;

WindowRead spawn_window_read(const ContentFile& file, std::uint64_t start, std::uint64_t content_size) {
  std::uint64_t length = std::min(content_size - start, kWindow);
  return base::spawn([](ContentFile f, std::uint64_t offset, std::uint64_t n) -> base::Task<Result<Bytes, io::IoError>> {
    BytesMut buffer = BytesMut::uninit(n);
    auto filled = co_await read_window_exact(f, buffer.span(), offset);
    if (!filled) co_return std::unexpected(std::move(filled.error()));
    co_return std::move(buffer).freeze();
  }(file, start, length));
}

struct TaskFailure {
  std::string description;
  void write_message(std::string& out) const { out += description; }
  void write_debug(error_set::DebugWriter& w) const { w.write(description); }
};

// Walks the stored list along the file, window by window, with the next window read ahead.
class ListWalk {
 public:
  ListWalk(ImmutableStoreHandle store, ReadSessionHandle session, Partition partition, Context context,
           ContentFile file, std::uint64_t content_size)
      : store_(std::move(store)),
        session_(std::move(session)),
        partition_(partition),
        context_(context),
        file_(std::move(file)),
        content_size_(content_size) {}

  base::Task<Result<ContentComparison, StorageError>> run(std::vector<FragmentListEntry> entries) {
    for (std::size_t i = 0; i < entries.size();) {
      std::uint64_t start = entries[i].offset_content;
      std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].offset_content : content_size_;
      if (end < start) co_return ContentComparison::NotMatched;
      if (end - start > FRAGMENT_SIZE_THRESHOLD) {
        auto sublist = co_await fetch_sublist(entries[i].hash);
        if (!sublist) co_return ContentComparison::NotMatched;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), sublist->begin(), sublist->end());
        continue;
      }
      MURV_CO_TRY_VOID(co_await load(start, end, entries, i));
      Hash chunk = blake3_hash(window_.bytes.span().subspan(start - window_.start, end - start));
      if (chunk != entries[i].hash) {
        // The last sublist of a split list can be as short as a chunk; only the named fragment
        // tells the two apart, and it is asked only when the hash differs.
        auto sublist = co_await fetch_sublist(entries[i].hash, /*quiet=*/true);
        if (!sublist) co_return ContentComparison::Different;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), sublist->begin(), sublist->end());
        continue;
      }
      ++i;
    }
    co_return ContentComparison::Same;
  }

 private:
  // The entries of the sublist an entry names; nothing when it cannot be fetched or is no list.
  base::Task<std::optional<std::vector<FragmentListEntry>>> fetch_sublist(const Hash& hash, bool quiet = false) {
    auto fetched = co_await get_fragment(comparison_read_options(), store_, partition_, Address{hash, context_},
                                         session_);
    if (!fetched) co_return std::nullopt;
    if (!fetched->header.is_fragment_list()) {
      if (!quiet) MURV_LOG_WARN(kLogTarget, "Subfragment was not expected fragment list");
      co_return std::nullopt;
    }
    co_return list_entries(fetched->payload);
  }

  // Makes the bytes [start, end) of the file the loaded window's, reading ahead what follows.
  base::Task<Result<void, StorageError>> load(std::uint64_t start, std::uint64_t end,
                                              const std::vector<FragmentListEntry>& entries, std::size_t i) {
    if (window_.holds(start, end)) co_return Result<void, StorageError>{};
    WindowRead read;
    if (ahead_ && ahead_start_ == start) {
      read = std::move(*ahead_);
    } else {
      // A read ahead of another start is let go: it finishes on its own.
      read = spawn_window_read(file_, start, content_size_);
    }
    ahead_.reset();
    auto joined = co_await read.join();
    if (!joined) {
      co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
          TaskFailure{joined.error().cancelled() ? "task was cancelled" : "task failed"}, "hash compare read task failure"));
    }
    if (!*joined) {
      co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
          std::move(joined->error()), fmt::format("read file: {}", file_.path)));
    }
    window_ = Window{start, std::move(**joined)};
    // Read ahead from the first entry that ends beyond this window.
    std::uint64_t window_end = window_.start + window_.bytes.size();
    for (std::size_t j = i; j < entries.size(); ++j) {
      std::uint64_t from = entries[j].offset_content;
      std::uint64_t to = j + 1 < entries.size() ? entries[j + 1].offset_content : content_size_;
      if (to < from) break;
      if (to <= window_end) continue;
      if (to <= content_size_ && to - from <= FRAGMENT_SIZE_THRESHOLD) {
        ahead_ = spawn_window_read(file_, from, content_size_);
        ahead_start_ = from;
      }
      break;
    }
    co_return Result<void, StorageError>{};
  }

  ImmutableStoreHandle store_;
  ReadSessionHandle session_;
  Partition partition_;
  Context context_;
  ContentFile file_;
  std::uint64_t content_size_;
  Window window_;
  std::optional<WindowRead> ahead_;
  std::uint64_t ahead_start_ = 0;
};

}  // namespace

base::Task<ContentComparison> compare_whole_hash(FileHashCache& cache, std::uint64_t permit_bytes,
                                                 const Hash& expected) {
  if (const Hash* known = cache.whole_hash.get()) co_return same_or(*known == expected, ContentComparison::Different);
  MemoryPermit permit = co_await acquire_memory_permit(permit_bytes);
  auto content = co_await read_content_file(cache.path);
  if (!content) co_return ContentComparison::Unreadable;
  Hash hash = blake3_hash(content->span());
  content = Bytes();
  permit.release();
  cache.whole_hash.set(hash);
  co_return same_or(*cache.whole_hash.get() == expected, ContentComparison::Different);
}

base::Task<Result<ContentComparison, StorageError>> compare_address_hash(FileHashCache& cache, const Hash& expected,
                                                                         WriteOptions options, WriteTarget target) {
  if (const Hash* known = cache.address_hash.get()) {
    co_return same_or(*known == expected, ContentComparison::NotMatched);
  }
  options.address_only = true;
  auto file = co_await open_content_file(cache.path);
  if (!file) co_return ContentComparison::Unreadable;
  Result<WriteResult, StorageError> written;
  if (file->length == 0) {
    written = WriteResult{Address{Hash{}, target.context}, 0};
  } else if (file->length <= FRAGMENT_SIZE_THRESHOLD) {
    auto content = co_await read_whole_content(*file, file->length);
    if (!content) {
      co_return std::unexpected(error_set::wrap_error_with_message<StorageError>(
          std::move(content.error()), fmt::format("read content: {}", cache.path)));
    }
    written = WriteResult{Address{blake3_hash(content->span()), target.context}, file->length};
  } else {
    written = co_await store_file_chunks(std::move(target), options, nullptr, std::move(*file));
  }
  if (!written) co_return std::unexpected(std::move(written.error()));
  cache.address_hash.set(written->address.hash);
  co_return same_or(*cache.address_hash.get() == expected, ContentComparison::NotMatched);
}

base::Task<Result<ContentComparison, StorageError>> compare_file_with_content(
    ImmutableStoreHandle store, ReadSessionHandle session, Partition partition, Address address,
    std::optional<std::uint64_t> expected_size, std::shared_ptr<FileHashCache> cache) {
  MURV_CO_TRY(LimiterPermit file_permit, co_await acquire_file_permit(), "permit failed");
  auto size = co_await content_file_size(cache->path);
  if (!size) co_return ContentComparison::Unreadable;
  if (expected_size && *expected_size != *size) co_return ContentComparison::Different;
  if (*size == 0) co_return same_or(is_zero_hash(address.hash), ContentComparison::Different);
  if (*size <= kWholeHashLimit) co_return co_await compare_whole_hash(*cache, *size, address.hash);

  WriteTarget hashing{store, nullptr, partition, address.context};
  auto by_address = [&]() { return compare_address_hash(*cache, address.hash, WriteOptions{}, hashing); };
  if (*size <= FRAGMENT_SIZE_THRESHOLD) {
    auto held = co_await store->metadata(partition, address);
    if (held && held->match != MatchKind::MatchNone && (held->header.flags & FLAG_LOCAL_PAYLOAD) &&
        !held->header.is_fragment_list()) {
      co_return co_await compare_whole_hash(*cache, *size, address.hash);
    }
  }
  auto top = co_await get_fragment(comparison_read_options(), store, partition, address, session);
  if (!top || top->payload.empty()) {
    if (*size <= FRAGMENT_SIZE_THRESHOLD) {
      ContentComparison whole = co_await compare_whole_hash(*cache, *size, address.hash);
      if (whole == ContentComparison::Same) co_return whole;
    }
    co_return co_await by_address();
  }
  if (top->header.size_content != *size) co_return ContentComparison::Different;
  if (!top->header.is_fragment_list()) co_return co_await compare_whole_hash(*cache, *size, address.hash);
  std::vector<FragmentListEntry> entries = list_entries(top->payload);
  if (entries.empty()) co_return co_await by_address();

  auto file = co_await open_content_file(cache->path);
  if (!file) co_return ContentComparison::Unreadable;
  // Room for the window being hashed and the one read ahead.
  std::uint64_t window_bytes = std::min(*size, kWindow) * (*size > kWindow ? 2 : 1);
  MemoryPermit permit = co_await acquire_memory_permit(window_bytes);
  ListWalk walk(store, session, partition, address.context, std::move(*file), *size);
  co_return co_await walk.run(std::move(entries));
}

}  // namespace murv::storage
