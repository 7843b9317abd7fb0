#include "murv-revision/src/remote/state_history.hpp"

#include <algorithm>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/remote/remote_cache.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::find";

storage::ReadOptions local_only_options() {
  return storage::ReadOptions{.decompress = 1, .verify = 1, .local_first = 1};
}

Hash parent_of(const std::array<std::uint8_t, kStateDataRecordSize>& record) {
  Hash parent{};
  std::copy_n(record.begin() + 32, parent.size(), parent.begin());
  return parent;
}

// The remote's continuation of the chain from `from`; none when there is no remote or it fails.
base::Task<std::optional<std::vector<Hash>>> remote_history(RepositoryContextHandle repository, Hash from) {
  auto connection = co_await repository_remote_state(repository);
  if (!connection) co_return std::nullopt;
  MURV_LOG_DEBUG(kLogTarget, "Query remote for revision state history");
  auto request = (*connection)->revision_list(repository->partition, from);
  auto items = co_await std::move(request);
  if (!items) {
    MURV_LOG_DEBUG(kLogTarget, "Remote revision list failed: {}", items.error().message());
    co_return std::nullopt;
  }
  MURV_LOG_DEBUG(kLogTarget, "Got {} revisions", items->size());
  co_await cache_received_states(repository, *items);
  std::vector<Address> prefetch;
  std::vector<Hash> hashes;
  for (const auto& item : *items) {
    prefetch.push_back(Address{item.second_hash, storage::Context{}});
    hashes.push_back(item.state_hash);
  }
  auto cached = load_with_remote_cache(repository, std::move(prefetch), true);
  (void)co_await std::move(cached);  // best effort: later reads fetch what is missing
  co_return hashes;
}

}  // namespace

base::Task<void> cache_received_states(RepositoryContextHandle repository, std::vector<RevisionListItem> items) {
  const auto options = object_write_options(*repository, ObjectKind::ReceivedState);
  for (auto& item : items) {
    if (item.record.size() != kStateDataRecordSize || storage::blake3_hash(item.record.span()) != item.state_hash) {
      continue;
    }
    auto stored = store_blob(repository, storage::Context{}, item.record, options);
    (void)co_await std::move(stored);
  }
}

base::Task<ObjectResult<std::vector<Hash>>> list_state_history(RepositoryContextHandle repository, Hash start) {
  std::vector<Hash> history;
  history.reserve(kLocalHistoryLimit);
  Hash current = start;
  while (!storage::is_zero_hash(current) && history.size() < kLocalHistoryLimit) {
    auto read = read_blob<kStateDataRecordSize>(repository, Address{current, storage::Context{}}, local_only_options());
    auto record = error_set::forward_optional<ImmutableError>(co_await std::move(read), "reading state history");
    if (!record) co_return std::unexpected(std::move(record.error()));
    if (!*record) {
      // Not held locally: the remote continues the chain, or the local part stands alone.
      auto remote = co_await remote_history(repository, current);
      if (remote) history.insert(history.end(), remote->begin(), remote->end());
      co_return history;
    }
    history.push_back(current);
    current = parent_of(**record);
  }
  co_return history;
}

}  // namespace murv::revision
