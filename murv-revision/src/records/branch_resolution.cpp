#include "murv-revision/src/records/branch_resolution.hpp"

#include <algorithm>

#include "murv-revision/src/node/node_name.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {
namespace {

std::optional<BranchId> parse_branch_hex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  BranchId id{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    id[i / 2] = static_cast<std::uint8_t>(id[i / 2] | (digit << ((i % 2) ? 0 : 4)));
  }
  if (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return id;
}

bool is_zero(const BranchId& id) {
  return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

base::Task<void> store_name_mapping(const RepositoryContext& repository, std::string_view name, const BranchId& id) {
  const TypedKey key = branch_name_key(name);
  MutableValue value{};
  std::copy(id.begin(), id.end(), value.begin());
  auto stored = repository.mutable_store->store(repository.partition, key.key, value, key.type);
  (void)co_await std::move(stored);  // the id is confirmed either way
}

}  // namespace

TypedKey branch_name_key(std::string_view name) {
  return {mutable_record_key(kRecordPartition, "id", fold_node_name(name)), MutableKeyType::BranchId};
}

base::Task<error_set::Result<BranchId, BranchError>> resolve_branch_id(RepositoryContextHandle repository,
                                                                       BranchDirectory& directory, std::string name) {
  if (auto id = parse_branch_hex(name)) co_return *id;

  const TypedKey key = branch_name_key(name);
  auto loading = repository->mutable_store->load(repository->partition, key.key, key.type);
  auto local = co_await std::move(loading);
  if (local) {
    BranchId id{};
    std::copy_n(local->begin(), id.size(), id.begin());
    co_return id;
  }

  auto asking = directory.remote_branch(repository, name);
  if (auto remote = co_await std::move(asking); remote && !is_zero(remote->id)) {
    co_await store_name_mapping(*repository, name, remote->id);
    auto metadata = directory.store_branch_metadata(repository, *remote);
    co_await std::move(metadata);
    co_return remote->id;
  }

  const storage::Hash derived_hash =
      storage::blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  BranchId derived{};
  std::copy_n(derived_hash.begin(), derived.size(), derived.begin());
  if (!is_zero(derived)) {
    auto head = directory.has_head(repository, derived);
    if (co_await std::move(head)) {
      co_await store_name_mapping(*repository, name, derived);
      co_return derived;
    }
  }
  co_return error_set::fail(error_set::BranchNotFound{name});
}

}  // namespace murv::revision
