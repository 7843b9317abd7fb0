#include "murv-revision/src/repository/legacy_anchors.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-revision/src/anchor/anchor.hpp"
#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-revision/src/util/failure.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;
using es::RepositoryError;

namespace {

constexpr std::string_view kRepositoryTarget = "murv_revision::repository";

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Whether the instance's record already holds a value; a failed read counts as held,
// so that nothing is written over a record that could not be checked.
base::Task<bool> record_held(const RepositoryContextHandle& repository, std::string_view name) {
  const TypedKey key = instance_record_key(name, repository->instance_id);
  auto value = co_await repository->mutable_store->load(repository->partition, key.key, key.type);
  co_return value || !value.error().holds<es::AddressNotFound>();
}

base::Task<void> set_aside(const fs::path& file) {
  fs::path aside = file;
  aside += ".superseded";
  auto moved = co_await io::driver().rename_file(file, aside);
  if (!moved) {
    MURV_LOG_WARN(kRepositoryTarget, "Failed to set aside {}: {}", file.native(), moved.error().to_string());
  }
}

base::Task<void> remove_migrated(const fs::path& file, std::string_view what) {
  auto removed = co_await io::driver().remove_file(file);
  if (!removed) {
    MURV_LOG_WARN(kRepositoryTarget, "Failed to remove old {} anchor file: {}", what, removed.error().to_string());
  }
  MURV_LOG_DEBUG(kRepositoryTarget, "Migrated file-based {} anchor to mutable store", what);
}

}  // namespace

base::Task<es::Result<void, RepositoryError>> migrate_legacy_anchor_files(RepositoryContextHandle repository) {
  const fs::path current = *repository->dot_directory / "current";
  const fs::path staged = *repository->dot_directory / "staged";
  bool current_migrated = false;
  bool staged_migrated = false;
  bool current_superseded = false;
  bool staged_superseded = false;
  if (entry_exists(current)) {
    auto anchor = co_await read_anchor_file(current);
    if (!anchor) {
      co_return std::unexpected(
          es::wrap_error_with_message<RepositoryError>(anchor.error(), "Failed to deserialize repository anchor"));
    }
    if (co_await record_held(repository, "anchor-current")) {
      current_superseded = true;
    } else {
      auto branch = co_await store_current_anchor_branch(repository, anchor->branch_id);
      if (!branch) co_return failure_with_context<RepositoryError>(std::move(branch), "Failed to serialize repository anchor");
      auto state = co_await store_current_anchor(repository, anchor->state_hash);
      if (!state) co_return failure_with_context<RepositoryError>(std::move(state), "Failed to serialize repository anchor");
      current_migrated = true;
    }
  }
  if (entry_exists(staged)) {
    auto anchor = co_await read_anchor_file(staged);
    if (!anchor) {
      MURV_LOG_WARN(kRepositoryTarget, "Failed to read file-based staged anchor for migration: {}",
                    anchor.error().to_string());
    } else if (co_await record_held(repository, "anchor-staged")) {
      staged_superseded = true;
    } else if (auto stored = co_await store_staged_anchor(repository, anchor->state_hash); !stored) {
      MURV_LOG_WARN(kRepositoryTarget, "Failed to migrate staged anchor revision: {}", stored.error().message());
    } else {
      staged_migrated = true;
    }
  }
  if (current_migrated || staged_migrated) {
    auto immutable = co_await repository->immutable_store->flush(true);
    if (!immutable) co_return failure_with_context<RepositoryError>(std::move(immutable), "Failed to flush stores to disk");
    auto records = co_await repository->mutable_store->flush(true);
    if (!records) co_return failure_with_context<RepositoryError>(std::move(records), "Failed to flush stores to disk");
  }
  if (current_migrated) co_await remove_migrated(current, "current");
  if (staged_migrated) co_await remove_migrated(staged, "staged");
  if (current_superseded) co_await set_aside(current);
  if (staged_superseded) co_await set_aside(staged);
  co_return es::Result<void, RepositoryError>{};
}

}  // namespace murv::revision
