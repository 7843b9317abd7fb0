#include "murv-revision/src/repository/open_repository.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-revision/src/config/repository_config.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/fs/vrnf/vrnf_mount.hpp"
#include "murv-revision/src/instance/instance_registry.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-revision/src/repository/identifiers.hpp"
#include "murv-revision/src/repository/local_stores.hpp"
#include "murv-revision/src/repository/repository_filter.hpp"
#include "murv-revision/src/repository/repository_lock.hpp"
#include "murv-revision/src/util/failure.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;
using es::RepositoryError;

namespace {

constexpr std::string_view kRepositoryTarget = "murv_revision::repository";

struct StorePair {
  storage::ImmutableStoreHandle immutable;
  std::shared_ptr<storage::LocalMutableStore> mutable_store;
};

// In-memory store pairs of calls made with `in_memory`, by data directory.
std::mutex in_memory_mutex;
std::map<std::string, StorePair> in_memory_stores;

template <typename T>
es::Result<T, RepositoryError> internal_with_context(es::Cause cause, std::string_view context) {
  es::Result<T, RepositoryError> failed =
      std::unexpected(RepositoryError(es::Traced<es::Internal>{es::Internal{std::move(cause)}, es::Trace::fresh()}));
  return es::add_error_context<RepositoryError>(std::move(failed), context);
}

template <typename T, typename E>
es::Result<T, RepositoryError> io_failure(E error, std::string_view context) {
  return std::unexpected(es::wrap_error_with_message<RepositoryError>(std::move(error), context));
}

base::Task<es::Result<StorePair, RepositoryError>> create_in_memory_stores() {
  auto mutable_store = co_await storage::create_repository_mutable_store(std::nullopt);
  if (!mutable_store) co_return failure_with_context<RepositoryError>(std::move(mutable_store), "Failed to create local store");
  co_return StorePair{storage::MemoryImmutableStore::create(), std::move(*mutable_store)};
}

base::Task<es::Result<StorePair, RepositoryError>> open_disk_stores(const fs::path& dot, const RepositoryConfig& config,
                                                                    std::optional<StoreLimits> limits) {
  if (config.uses_shared_store()) {
    co_return es::add_error_context<RepositoryError>(
        es::Result<StorePair, RepositoryError>(std::unexpected(es::make_error<RepositoryError>(es::NotSupported{}))),
        "Failed to access shared store");
  }
  auto immutable =
      co_await create_local_immutable_store(limits.value_or(StoreLimits{}), dot, verify_write_enabled(config.store));
  if (!immutable) co_return failure_forwarded<RepositoryError>(std::move(immutable));
  auto mutable_store = co_await create_local_mutable_store(dot, *immutable);
  if (!mutable_store) co_return failure_forwarded<RepositoryError>(std::move(mutable_store));
  co_return StorePair{std::move(*immutable), std::move(*mutable_store)};
}

base::Task<es::Result<StorePair, RepositoryError>> open_stores(const fs::path& dot, const RepositoryConfig& config,
                                                               RepositoryAccess access, const MurvGlobalArgs& args) {
  if (access == RepositoryAccess::NoDisk) co_return co_await create_in_memory_stores();
  if (args.in_memory) {
    {
      std::lock_guard guard(in_memory_mutex);
      if (auto found = in_memory_stores.find(dot.native()); found != in_memory_stores.end()) {
        MURV_LOG_DEBUG(kRepositoryTarget, "Reusing cached in-memory stores");
        co_return found->second;
      }
    }
    auto created = co_await create_in_memory_stores();
    if (created) {
      std::lock_guard guard(in_memory_mutex);
      in_memory_stores.insert_or_assign(dot.native(), *created);
    }
    co_return created;
  }
  std::optional<StoreLimits> limits;
  if (access == RepositoryAccess::Write && !args.no_gc && !args.dry_run) limits = store_limits_from_config(config.store);
  co_return co_await open_disk_stores(dot, config, limits);
}

std::optional<std::string> chosen_identity(const RepositoryConfig& config, const MurvGlobalArgs& args) {
  if (args.identity && !args.identity->empty()) {
    MURV_LOG_DEBUG(kRepositoryTarget, "Using given identity: {}", *args.identity);
    return args.identity;
  }
  if (config.identity) MURV_LOG_DEBUG(kRepositoryTarget, "Using repository config identity: {}", *config.identity);
  return config.identity;
}

// A modifying call makes sure its working copy is registered; a failure only warns.
base::Task<void> register_if_missing(RepositoryContextHandle repository, const fs::path& working_tree) {
  const TypedKey key = instance_metadata_key(repository->instance_id);
  auto registration = co_await repository->mutable_store->load(repository->partition, key.key, key.type);
  if (registration && !storage::is_zero_hash(*registration)) co_return;
  auto registered = co_await register_instance(repository, working_tree.native(), repository->instance_id);
  if (!registered) {
    MURV_LOG_WARN("murv_revision::instance", "Failed to register instance: {}", registered.error().message());
  }
}

}  // namespace

std::expected<std::array<std::uint8_t, 16>, io::IoError> read_id_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io::IoError::last_os_error());
  std::array<std::uint8_t, 16> id{};
  std::size_t filled = 0;
  while (filled < id.size()) {
    const ssize_t got = ::read(fd, id.data() + filled, id.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const auto error = got < 0 ? io::IoError::last_os_error()
                                 : io::IoError::from_kind(io::IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
      ::close(fd);
      return std::unexpected(error);
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return id;
}

base::Task<io::IoResult<void>> write_id_file(fs::path path, std::array<std::uint8_t, 16> id) {
  fs::path temporary = path;
  temporary += ".tmp";
  auto bytes = io::SharedBytes::copy_from(std::as_bytes(std::span(id)));
  co_return co_await io::driver().write_file_atomic(temporary, path, io::OpenOptions::for_write_create_truncate(),
                                                    io::WriteSource::from(std::move(bytes)));
}

base::Task<RepositoryResult> open_repository(std::optional<WriteToken> write_token, fs::path working_tree,
                                             RepositoryAccess access) {
  if (!es::is_valid_utf8(working_tree.native())) {
    co_return std::unexpected(
        es::make_error<RepositoryError>(es::InvalidPath{es::to_valid_utf8_lossy(working_tree.native())}));
  }
  const fs::path dot = repository_data_directory(working_tree);
  std::shared_ptr<RepositoryLock> lock;
  if (access != RepositoryAccess::NoDisk) {
    auto acquired = co_await acquire_repository_lock(dot);
    if (!acquired) {
      co_return io_failure<RepositoryContextHandle>(std::move(acquired).error(),
                                                    "Failed to get exclusive access to repository");
    }
    lock = std::move(*acquired);
  }
  auto repository_id = read_id_file(dot / "id");
  if (!repository_id) co_return io_failure<RepositoryContextHandle>(repository_id.error(), "Repository not found");
  InstanceId instance_id{};
  if (auto instance = read_id_file(dot / "instance")) {
    instance_id = *instance;
  } else if (instance.error().kind() != io::IoErrorKind::NotFound) {
    co_return io_failure<RepositoryContextHandle>(instance.error(), "Repository not found");
  }
  if (access == RepositoryAccess::NoDisk && is_zero_id(instance_id)) {
    // Without the lock this opening must not write the instance file.
    co_return internal_with_context<RepositoryContextHandle>(
        es::shared_error_from_str("Repository requires migration, open with disk access first"), "Repository not found");
  }
  auto context = try_current_revision_context();
  const MurvGlobalArgs args = context ? context->globals() : MurvGlobalArgs{};

  auto config = load_repository_config_file(dot / "config.toml");
  if (!config) co_return failure_with_context<RepositoryError>(std::move(config), "Failed to load config file");
  auto identity = chosen_identity(*config, args);
  (void)identity;  // the call's identity cell and the remote connect belong to the connection layer

  install_maintenance_event_hook();
  auto stores = co_await open_stores(dot, *config, access, args);
  if (!stores) co_return std::unexpected(std::move(stores).error());
  auto filter = build_repository_filter(working_tree);
  if (!filter) co_return std::unexpected(std::move(filter).error());
  if (stores->mutable_store->needs_typed_upgrade()) {
    co_return internal_with_context<RepositoryContextHandle>(
        es::shared_error_from_str("Unable to upgrade local store to current client, need a connection to server"),
        "Failed to create local store");
  }
  auto repository = std::make_shared<RepositoryContext>();
  std::copy(repository_id->begin(), repository_id->end(), repository->partition.begin());
  repository->immutable_store = std::move(stores->immutable);
  repository->mutable_store = local_mutable_records(std::move(stores->mutable_store));
  if (is_zero_id(instance_id)) {
    if (auto registered = co_await load_instance_registration(repository, working_tree.native())) {
      instance_id = *registered;
    } else {
      MURV_LOG_DEBUG("murv_revision::instance", "No matching instance found, generating new instance ID");
      instance_id = new_uuid_v7();
    }
    auto written = co_await write_id_file(dot / "instance", instance_id);
    if (!written) {
      co_return io_failure<RepositoryContextHandle>(
          written.error(), "Failed to write local repository state: failed to write instance ID");
    }
    MURV_LOG_DEBUG("murv_revision::instance", "Instance ID set to: {}", to_hex_string(instance_id));
  }
  if (config->is_vrnf()) {
    auto mounted = check_vrnf_opening();
    if (!mounted) co_return std::unexpected(std::move(mounted).error());
  }
  if (write_token) repository->write_token = *write_token;
  repository->instance_id = instance_id;
  repository->dot_directory = dot;
  repository->working_tree = working_tree;
  repository->no_remote_cache = !(args.cache || config->is_vrnf());
  repository->lock = std::move(lock);
  repository->filter = std::move(*filter);
  repository->direct_write = config->file && config->file->direct_write.value_or(false);
  if (repository->write_token) co_await register_if_missing(repository, working_tree);
  co_return repository;
}

}  // namespace murv::revision
