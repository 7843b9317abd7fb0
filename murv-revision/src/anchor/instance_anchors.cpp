#include "murv-revision/src/anchor/instance_anchors.hpp"

#include <algorithm>

#include "murv-base/src/log/log.hpp"
#include "murv-io/src/driver/io_driver.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::instance";
constexpr std::string_view kAnchorCurrent = "anchor-current";
constexpr std::string_view kAnchorCurrentBranch = "anchor-current-branch";
constexpr std::string_view kAnchorStaged = "anchor-staged";

using OptionalValue = error_set::Result<std::optional<MutableValue>, StoreError>;

// A record's value; none when it is missing or zero. Every other failure is returned.
base::Task<OptionalValue> load_instance_value(const RepositoryContext& repository, std::string_view name,
                                              const InstanceId& instance) {
  const TypedKey key = instance_record_key(name, instance);
  auto loaded = co_await repository.mutable_store->load(repository.partition, key.key, key.type);
  auto value = error_set::forward_optional<StoreError>(std::move(loaded), error_set::context_fmt("loading {}", name));
  if (value && *value && storage::is_zero_value(**value)) co_return std::optional<MutableValue>();
  co_return value;
}

storage::Hash hash_of(const MutableValue& value) {
  storage::Hash hash{};
  std::copy(value.begin(), value.end(), hash.begin());
  return hash;
}

BranchId branch_of(const MutableValue& value) {
  BranchId branch{};
  std::copy_n(value.begin(), branch.size(), branch.begin());
  return branch;
}

error_set::Result<std::filesystem::path, AnchorWriteError> dot_directory_of(const RepositoryContext& repository) {
  if (!repository.dot_directory) {
    return error_set::fail(error_set::InvalidArguments{"repository context has no dot murv path"});
  }
  return *repository.dot_directory;
}

// The legacy file's anchor; none when it does not exist or cannot be read.
base::Task<std::optional<Anchor>> legacy_anchor(std::filesystem::path file) {
  auto metadata = co_await io::driver().file_metadata(file);
  if (!metadata) co_return std::nullopt;
  auto anchor = co_await read_anchor_file(std::move(file));
  if (!anchor) co_return std::nullopt;
  co_return *anchor;
}

base::Task<error_set::Result<void, AnchorWriteError>> store_instance_value(const RepositoryContext& repository,
                                                                           std::string_view name, MutableValue value,
                                                                           std::string_view failure_context) {
  if (!repository.write_token) co_return error_set::fail(error_set::WriteRequired{});
  const TypedKey key = instance_record_key(name, repository.instance_id);
  MURV_CO_TRY_VOID(co_await repository.mutable_store->store(repository.partition, key.key, value, key.type),
                   failure_context);
  co_return error_set::Result<void, AnchorWriteError>{};
}

MutableValue value_of(std::span<const std::uint8_t> bytes) {
  MutableValue value{};
  std::copy(bytes.begin(), bytes.end(), value.begin());
  return value;
}

}  // namespace

base::Task<error_set::Result<Anchor, AnchorWriteError>> load_current_anchor(RepositoryContextHandle repository) {
  MURV_CO_TRY(auto current, co_await load_instance_value(*repository, kAnchorCurrent, repository->instance_id),
              "loading current anchor");
  MURV_CO_TRY(auto branch, co_await load_instance_value(*repository, kAnchorCurrentBranch, repository->instance_id),
              "loading current anchor branch");
  if (branch) {
    co_return Anchor{.state_hash = current ? hash_of(*current) : storage::Hash{}, .branch_id = branch_of(*branch)};
  }
  MURV_CO_TRY(auto dot_directory, dot_directory_of(*repository));
  auto legacy = co_await legacy_anchor(dot_directory / "current");
  if (!legacy) co_return error_set::fail_text("anchor branch is missing");
  MURV_LOG_DEBUG(kLogTarget, "Loaded current anchor from legacy file (mutable store keys absent)");
  co_return *legacy;
}

base::Task<error_set::Result<std::optional<storage::Hash>, AnchorWriteError>> load_staged_anchor(
    RepositoryContextHandle repository) {
  MURV_CO_TRY(auto staged, co_await load_instance_value(*repository, kAnchorStaged, repository->instance_id),
              "loading staged anchor");
  if (staged) co_return std::optional<storage::Hash>(hash_of(*staged));
  MURV_CO_TRY(auto dot_directory, dot_directory_of(*repository));
  auto legacy = co_await legacy_anchor(dot_directory / "staged");
  if (!legacy || storage::is_zero_hash(legacy->state_hash)) co_return std::optional<storage::Hash>();
  MURV_LOG_DEBUG(kLogTarget, "Loaded staged anchor from legacy file (mutable store key absent)");
  co_return std::optional<storage::Hash>(legacy->state_hash);
}

base::Task<error_set::Result<void, AnchorWriteError>> store_current_anchor(RepositoryContextHandle repository,
                                                                           storage::Hash state_hash) {
  co_return co_await store_instance_value(*repository, kAnchorCurrent, value_of(state_hash),
                                          "failed to store current anchor");
}

base::Task<error_set::Result<void, AnchorWriteError>> store_current_anchor_branch(RepositoryContextHandle repository,
                                                                                  BranchId branch_id) {
  co_return co_await store_instance_value(*repository, kAnchorCurrentBranch, value_of(branch_id),
                                          "failed to store current anchor branch");
}

base::Task<error_set::Result<void, AnchorWriteError>> store_staged_anchor(RepositoryContextHandle repository,
                                                                          storage::Hash state_hash) {
  co_return co_await store_instance_value(*repository, kAnchorStaged, value_of(state_hash),
                                          "failed to store staged anchor");
}

base::Task<InstanceAnchors> read_instance_anchors(RepositoryContextHandle repository, InstanceId instance,
                                                  BranchNameLookup branch_name) {
  InstanceAnchors anchors;
  auto branch = co_await load_instance_value(*repository, kAnchorCurrentBranch, instance);
  if (branch && *branch) {
    anchors.branch_id = branch_of(**branch);
    if (branch_name) {
      if (auto name = co_await branch_name(repository, anchors.branch_id)) anchors.branch_name = std::move(*name);
    }
  }
  auto current = co_await load_instance_value(*repository, kAnchorCurrent, instance);
  if (current && *current) anchors.state_hash = hash_of(**current);
  co_return anchors;
}

base::Task<void> clear_instance_records(RepositoryContextHandle repository, InstanceId instance) {
  if (!repository->write_token) co_return;
  const TypedKey keys[] = {
      instance_metadata_key(instance),
      instance_record_key(kAnchorCurrent, instance),
      instance_record_key(kAnchorCurrentBranch, instance),
      instance_record_key(kAnchorStaged, instance),
  };
  for (const TypedKey& key : keys) {
    (void)co_await repository->mutable_store->store(repository->partition, key.key, MutableValue{}, key.type);
  }
}

}  // namespace murv::revision
