#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/fs/os/tree_job.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"
#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {

namespace {

constexpr std::size_t kListingBatch = 256;

// The name with every byte that is not part of a valid UTF-8 sequence shown as U+FFFD.
std::string displayable_name(std::string_view name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    char32_t code_point = 0;
    const std::size_t used = error_set::decode_utf8(name, at, code_point);
    if (used == 0) {
      shown += "\xEF\xBF\xBD";
      ++at;
    } else {
      shown.append(name.substr(at, used));
      at += used;
    }
  }
  return shown;
}

}  // namespace

struct DirectoryEntryStream::State {
  std::shared_ptr<platform::DirectoryListing> listing;
  std::vector<platform::RawEntry> batch;
  std::size_t cursor = 0;
  bool ended = false;
};

DirectoryEntryStream::DirectoryEntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryEntryStream::DirectoryEntryStream(DirectoryEntryStream&&) noexcept = default;
DirectoryEntryStream& DirectoryEntryStream::operator=(DirectoryEntryStream&&) noexcept = default;
DirectoryEntryStream::~DirectoryEntryStream() = default;

base::Task<FsResult<DirectoryEntryStream>> list_directory(const FilesystemOperation& op, std::string directory) {
  const auto& tree = op.tree();
  if (!tree) co_return std::unexpected(io_error_to_internal(tree.error()));
  auto pending_1 = run_tree_job(
      [tree = *tree, directory = std::move(directory)]() -> io::IoResult<std::shared_ptr<platform::DirectoryListing>> {
        auto listing = platform::DirectoryListing::open(*tree, directory);
        if (!listing) return std::unexpected(listing.error());
        return std::make_shared<platform::DirectoryListing>(std::move(*listing));
      });
  auto opened = co_await std::move(pending_1);
  if (!opened) co_return std::unexpected(io_error_to_internal(std::move(opened.error())));
  auto state = std::make_unique<DirectoryEntryStream::State>();
  state->listing = std::move(*opened);
  co_return DirectoryEntryStream(std::move(state));
}

base::Task<FsResult<std::optional<DirectoryEntry>>> DirectoryEntryStream::next() {
  State& state = *state_;
  for (;;) {
    if (state.cursor == state.batch.size()) {
      if (state.ended) co_return std::optional<DirectoryEntry>();
      state.batch.clear();
      state.cursor = 0;
      auto pending_2 = run_tree_job([listing = state.listing]() {
        std::vector<platform::RawEntry> batch;
        auto more = listing->next_batch(batch, kListingBatch);
        return std::make_pair(std::move(more), std::move(batch));
      });
      auto more = co_await std::move(pending_2);
      state.batch = std::move(more.second);
      // A listing that fails part way must not pass for a complete one: the entries
      // still unread would look deleted.
      if (!more.first) {
        state.ended = true;
        state.batch.clear();
        co_return std::unexpected(io_error_to_internal(std::move(more.first.error())));
      }
      if (!*more.first) state.ended = true;
      continue;
    }
    platform::RawEntry& raw = state.batch[state.cursor++];
    if (raw.type == platform::EntryType::Link || raw.type == platform::EntryType::Special) continue;
    if (!error_set::is_valid_utf8(raw.name)) {
      auto failure = error_set::add_error_context<FilesystemError>(
          FsResult<void>(std::unexpected(error_set::new_internal_error<FilesystemError>(displayable_name(raw.name)))),
          "A directory entry names what is not text");
      co_return std::unexpected(std::move(failure).error());
    }
    const std::uint64_t hash = compute_name_hash(raw.name);
    FileKind kind = raw.type == platform::EntryType::Directory
                        ? FileKind::directory()
                        : FileKind::file(raw.metadata->size, file_time_to_unix_ms(raw.metadata->last_write_time));
    co_return std::optional<DirectoryEntry>(DirectoryEntry{std::move(raw.name), kind, hash});
  }
}

base::Task<FsResult<std::vector<std::string>>> list_case_variants(const FilesystemOperation& op, std::string directory,
                                                                  std::string name) {
  const std::uint64_t wanted = compute_name_hash(name);
  auto stream = co_await list_directory(op, std::move(directory));
  if (!stream) co_return std::unexpected(std::move(stream.error()));
  std::vector<std::string> names;
  for (;;) {
    auto entry = co_await stream->next();
    if (!entry) co_return std::unexpected(std::move(entry.error()));
    if (!entry->has_value()) co_return names;
    if ((*entry)->name_hash == wanted) names.push_back(std::move((*entry)->name));
  }
}

}  // namespace murv::revision
