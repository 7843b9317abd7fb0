#include "murv-revision/src/instance/instance_registry.hpp"

#include <chrono>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/metadata/metadata_blob.hpp"
#include "murv-revision/src/path/path_parse.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-revision/src/repository/open_repository.hpp"
#include "murv-revision/src/repository/repository_filter.hpp"
#include "murv-revision/src/util/failure.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstanceTarget = "murv_revision::instance";

std::string normalized(std::string path) {
  normalize_native_path(path);
  return path;
}

std::optional<InstanceId> id_from_hex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  InstanceId id{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return id;
}

bool is_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool folder_is_empty(const fs::path& path) {
  std::error_code ec;
  return fs::is_empty(path, ec) && !ec;
}

}  // namespace

std::string_view instance_status_name(InstanceStatus status) {
  switch (status) {
    case InstanceStatus::Active: return "Active";
    case InstanceStatus::PathMissing: return "PathMissing";
    case InstanceStatus::Superseded: return "Superseded";
    case InstanceStatus::CheckoutMissing: return "CheckoutMissing";
  }
  return "Active";
}

std::uint64_t unix_time_now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

base::Task<es::Result<void, InstanceError>> register_instance(RepositoryContextHandle repository, std::string path,
                                                              InstanceId instance) {
  const std::string own_path = normalized(std::move(path));
  MetadataBlob blob;
  blob.set_text("instance-id", to_hex_string(instance));
  blob.set_text("path", own_path);
  blob.set_u64("created", unix_time_now_ms());
  auto hash = co_await store_metadata(repository, blob);
  if (!hash) co_return failure_with_context<InstanceError>(std::move(hash), "failed to serialize instance metadata");
  if (!repository->write_token) co_return std::unexpected(es::make_error<InstanceError>(es::WriteRequired{}));
  const TypedKey key = instance_metadata_key(instance);
  auto stored = co_await repository->mutable_store->store(repository->partition, key.key, *hash, key.type);
  if (!stored) co_return failure_with_context<InstanceError>(std::move(stored), "failed to store instance registration");
  MURV_LOG_DEBUG(kInstanceTarget, "Registered instance {} with metadata hash {}", to_hex_string(instance),
                 to_hex_string(*hash));
  auto listed = co_await list_instances(repository);
  if (!listed) {
    MURV_LOG_WARN(kInstanceTarget, "Failed to list instances while registering {}: {}", to_hex_string(instance),
                  listed.error().message());
    co_return es::Result<void, InstanceError>{};
  }
  for (const auto& other : *listed) {
    if (is_zero(other.instance_id) || other.instance_id == instance) continue;
    if (normalized(other.path) != own_path) continue;
    MURV_LOG_DEBUG(kInstanceTarget, "Retiring instance {} registered at {}, superseded by {}",
                   to_hex_string(other.instance_id), own_path, to_hex_string(instance));
    co_await clear_instance_records(repository, other.instance_id);
  }
  co_return es::Result<void, InstanceError>{};
}

base::Task<es::Result<InstanceMetadata, InstanceError>> read_instance_metadata(RepositoryContextHandle repository,
                                                                             storage::Hash hash) {
  auto blob = co_await load_metadata(std::move(repository), hash);
  if (!blob) co_return failure_with_context<InstanceError>(std::move(blob), "failed to deserialize instance metadata");
  InstanceMetadata metadata;
  if (auto text = blob->text("instance-id")) metadata.instance_id = id_from_hex(*text).value_or(InstanceId{});
  metadata.path = blob->text("path").value_or("");
  metadata.created = blob->u64("created").value_or(0);
  co_return metadata;
}

base::Task<es::Result<std::vector<InstanceMetadata>, InstanceError>> list_instances(
    RepositoryContextHandle repository) {
  auto records = co_await repository->mutable_store->list(repository->partition, storage::MutableKeyType::Instance);
  if (!records) co_return failure_with_context<InstanceError>(std::move(records), "failed to list instances");
  std::vector<InstanceMetadata> instances;
  for (const auto& record : *records) {
    if (is_zero(record.value)) continue;
    auto metadata = co_await read_instance_metadata(repository, record.value);
    if (!metadata) co_return std::unexpected(std::move(metadata).error());
    instances.push_back(std::move(*metadata));
  }
  co_return instances;
}

base::Task<std::optional<InstanceId>> load_instance_registration(RepositoryContextHandle repository,
                                                                 std::string path) {
  auto records = co_await repository->mutable_store->list(repository->partition, storage::MutableKeyType::Instance);
  if (!records) co_return std::nullopt;
  const std::string wanted = normalized(std::move(path));
  std::optional<InstanceMetadata> kept;
  for (const auto& record : *records) {
    if (is_zero(record.value)) continue;
    auto metadata = co_await read_instance_metadata(repository, record.value);
    if (!metadata || is_zero(metadata->instance_id) || normalized(metadata->path) != wanted) continue;
    if (!kept || metadata->created > kept->created ||
        (metadata->created == kept->created && metadata->instance_id > kept->instance_id)) {
      kept = std::move(*metadata);
    }
  }
  if (!kept) co_return std::nullopt;
  MURV_LOG_DEBUG(kInstanceTarget, "Recovered instance ID {} from path match", to_hex_string(kept->instance_id));
  co_return kept->instance_id;
}

InstanceStatus examine_instance(const InstanceMetadata& metadata) {
  if (metadata.path.empty()) return InstanceStatus::Active;
  const fs::path root = metadata.path;
  std::error_code ec;
  const auto status = fs::status(root, ec);
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(status))) return InstanceStatus::PathMissing;
  if (ec) return InstanceStatus::Active;
  auto instance = read_id_file(repository_data_directory(root) / "instance");
  if (instance) return *instance == metadata.instance_id ? InstanceStatus::Active : InstanceStatus::Superseded;
  const bool missing = instance.error().kind() == io::IoErrorKind::NotFound ||
                       instance.error().kind() == io::IoErrorKind::UnexpectedEof;
  if (!missing) return InstanceStatus::Active;
  // An empty folder may be a mount point whose volume is away.
  return folder_is_empty(root) ? InstanceStatus::Active : InstanceStatus::CheckoutMissing;
}

base::Task<es::Result<InstanceScan, InstanceError>> scan_instances(RepositoryContextHandle repository,
                                                                   bool retire_stale) {
  auto listed = co_await list_instances(repository);
  if (!listed) co_return std::unexpected(std::move(listed).error());
  InstanceScan scan;
  bool retired_any = false;
  for (auto& metadata : *listed) {
    if (is_zero(metadata.instance_id) || metadata.instance_id == repository->instance_id) {
      scan.live.push_back(std::move(metadata));
      continue;
    }
    const InstanceStatus status = examine_instance(metadata);
    if (status == InstanceStatus::Active) {
      scan.live.push_back(std::move(metadata));
      continue;
    }
    // A missing path may be a moved working copy or an absent volume: reported, kept.
    const bool provably_stale = status == InstanceStatus::Superseded || status == InstanceStatus::CheckoutMissing;
    if (provably_stale && (retire_stale || status == InstanceStatus::Superseded) && repository->write_token) {
      MURV_LOG_DEBUG(kInstanceTarget, "Retiring {} instance {} registered at {}", instance_status_name(status),
                     to_hex_string(metadata.instance_id), metadata.path);
      co_await clear_instance_records(repository, metadata.instance_id);
      retired_any = true;
    }
    scan.reported.push_back(InstanceReport{std::move(metadata), status});
  }
  if (retired_any) (void)co_await repository->mutable_store->flush(true);
  co_return scan;
}

base::Task<es::Result<std::uint32_t, InstanceError>> prune_instances(RepositoryContextHandle repository) {
  auto scan = co_await scan_instances(std::move(repository), true);
  if (!scan) co_return std::unexpected(std::move(scan).error());
  co_return static_cast<std::uint32_t>(scan->reported.size());
}

}  // namespace murv::revision
