#include "murv-revision/src/repository/create_repository.hpp"

#include <atomic>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/fs/vrnf/vrnf_mount.hpp"
#include "murv-revision/src/instance/instance_registry.hpp"
#include "murv-revision/src/instance/write_token.hpp"
#include "murv-revision/src/path/path_parse.hpp"
#include "murv-revision/src/records/mutable_records.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-revision/src/repository/local_stores.hpp"
#include "murv-revision/src/repository/open_repository.hpp"
#include "murv-revision/src/repository/repository_filter.hpp"
#include "murv-revision/src/repository/repository_lock.hpp"
#include "murv-revision/src/repository/repository_metadata.hpp"
#include "murv-revision/src/repository/repository_url.hpp"
#include "murv-revision/src/util/failure.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;
using es::RepositoryError;

namespace {

constexpr std::string_view kRepositoryTarget = "murv_revision::repository";
constexpr std::string_view kStagingPrefix = ".murv.new-";
constexpr std::string_view kRetiredPrefix = ".murv.old-";

std::atomic<CreateStepHook> step_hook{nullptr};

void step(std::string_view name) {
  if (auto hook = step_hook.load()) hook(name);
}

template <typename T = CreatedRepository>
es::Result<T, RepositoryError> internal(std::string text) {
  return std::unexpected(es::new_internal_error<RepositoryError>(std::move(text)));
}

std::unexpected<RepositoryError> io_failure(io::IoError error, std::string context) {
  return std::unexpected(es::wrap_error_with_message<RepositoryError>(std::move(error), context));
}

struct Naming {
  std::string name;
  std::string remote_url;
  enum class Source { Directory, Text, Url } source = Source::Text;
};

es::Result<Naming, RepositoryError> settle_name(const CreateRequest& request, bool online,
                                                 const std::optional<std::string>& working_directory) {
  const std::string& text = request.repository_url;
  if (text.empty()) {
    if (online) {
      return std::unexpected(es::make_error<RepositoryError>(es::InvalidArguments{
          "a repository URL is required, pass --offline to create a local repository named after the current "
          "directory"}));
    }
    auto absolute = absolute_call_path(request.path.native(), working_directory);
    std::string folder = absolute ? *absolute : request.path.native();
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    const std::string name = fs::path(folder).filename().native();
    if (name.empty() || name == ".." || name == "/" || !es::is_valid_utf8(name)) {
      return internal<Naming>("Unable to derive repository name from path");
    }
    return Naming{name, "", Naming::Source::Directory};
  }
  if (online && text.find("://") == std::string::npos && text.find('/') == std::string::npos) {
    return std::unexpected(es::make_error<RepositoryError>(es::InvalidArguments{fmt::format(
        "repository URL '{}' must include a host name, pass --offline to create a local repository named '{}'", text,
        text)}));
  }
  auto parsed = parse_repository_url(text, !online);
  if (!parsed) return failure_with_context<RepositoryError>(std::move(parsed), "parsing repository URL");
  const bool from_url = text.find("://") != std::string::npos || online;
  return Naming{parsed->name, parsed->remote, from_url ? Naming::Source::Url : Naming::Source::Text};
}

std::optional<std::string> name_error(const Naming& naming) {
  if (valid_repository_name(naming.name)) return std::nullopt;
  switch (naming.source) {
    case Naming::Source::Directory:
      return fmt::format("Directory name '{}' is not a valid repository name, pass a name or URL", naming.name);
    case Naming::Source::Text:
      return fmt::format(
          "'{}' is not a valid repository name, names may hold letters, digits, '/', '-', '_' and '.'; include a "
          "scheme such as murv:// to name a remote",
          naming.name);
    case Naming::Source::Url:
      return "Invalid repository URL";
  }
  return std::nullopt;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Leftovers of creations that were interrupted before their rename.
base::Task<void> remove_leftovers(fs::path working_tree) {
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(working_tree, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.starts_with(kStagingPrefix) || name.starts_with(kRetiredPrefix)) leftovers.push_back(it->path());
  }
  for (auto& leftover : leftovers) {
    auto removed = co_await io::driver().remove_dir_all(leftover);
    if (!removed) {
      MURV_LOG_WARN(kRepositoryTarget, "Could not remove {} left by an interrupted creation: {}", leftover.native(),
                    removed.error().to_string());
    }
  }
}

RepositoryConfig new_repository_config(const CreateRequest& request, const std::string& remote_url,
                                       const MurvGlobalArgs& args) {
  RepositoryConfig config;
  config.remote_url = remote_url;
  if (args.identity && !args.identity->empty()) config.identity = args.identity;
  config.shared_store_to_use = request.shared_store_to_use;
  config.store = default_store_config();
  config.file = default_file_config();
  config.vfs = VfsConfig{request.vfs ? VfsType::Vrnf : VfsType::None};
  return config;
}

struct StagedRepository {
  Id16 instance_id{};
};

// Writes a complete data directory into `staging`: identifier files, stores with the
// instance's branch and the name record, and config.toml last; all flushed to disk.
base::Task<es::Result<void, RepositoryError>> build_data_directory(fs::path staging, fs::path working_tree,
                                                                   RepositoryConfig config, Id16 repository_id,
                                                                   RepositoryMetadataRecord metadata, WriteToken token) {
  const std::string name = metadata.name;
  auto created = co_await io::driver().create_dir_all(staging);
  if (!created) {
    co_return io_failure(created.error(),
                         fmt::format("Failed to create repository, unable to create directory {}", staging.native()));
  }
  auto id_written = co_await write_id_file(staging / "id", repository_id);
  if (!id_written) {
    co_return io_failure(id_written.error(), fmt::format("Failed to write local repository state in created tracking "
                                                         "directory {}",
                                                         (staging / "id").native()));
  }
  const Id16 instance_id = new_uuid_v7();
  auto instance_written = co_await write_id_file(staging / "instance", instance_id);
  if (!instance_written) {
    co_return io_failure(instance_written.error(), "Failed to write local repository state: failed to write instance ID");
  }
  step("identifiers");
  auto immutable = co_await create_local_immutable_store(StoreLimits{}, staging, verify_write_enabled(config.store));
  if (!immutable) co_return failure_with_context<RepositoryError>(std::move(immutable), "creating local repository on disk");
  auto mutable_store = co_await create_local_mutable_store(staging, *immutable);
  if (!mutable_store) co_return failure_with_context<RepositoryError>(std::move(mutable_store), "creating local repository on disk");

  auto repository = std::make_shared<RepositoryContext>();
  repository->write_token = token;
  repository->instance_id = instance_id;
  std::copy(repository_id.begin(), repository_id.end(), repository->partition.begin());
  repository->immutable_store = *immutable;
  repository->mutable_store = local_mutable_records(*mutable_store);
  repository->dot_directory = staging;
  repository->working_tree = working_tree;
  repository->filter = new_empty_repository_filter();
  // The registration names the working copy's final path, not the staging folder.
  auto registered = co_await register_instance(repository, working_tree.native(), instance_id);
  if (!registered) co_return failure_with_context<RepositoryError>(std::move(registered), "Failed to create local store");
  // The instance stands on the default branch at the empty state (no current anchor).
  auto branch = co_await store_current_anchor_branch(repository, default_branch_id());
  if (!branch) co_return failure_with_context<RepositoryError>(std::move(branch), "Failed to serialize repository anchor");
  storage::MutableValue name_record{};
  std::copy(repository_id.begin(), repository_id.end(), name_record.begin());
  auto named = co_await (*mutable_store)
                   ->store(storage::Partition{}, mutable_record_key("oxt", "id", name), name_record,
                           storage::MutableKeyType::RepositoryId);
  if (!named) co_return failure_with_context<RepositoryError>(std::move(named), "storing name-to-id mapping");
  auto metadata_hash = co_await store_metadata(repository, repository_metadata_blob(metadata));
  if (!metadata_hash) co_return failure_with_context<RepositoryError>(std::move(metadata_hash), "storing metadata");
  auto metadata_stored = co_await store_repository_metadata(repository, *metadata_hash);
  if (!metadata_stored) co_return failure_with_context<RepositoryError>(std::move(metadata_stored), "storing metadata hash");
  step("records");
  auto flushed_immutable = co_await (*immutable)->flush(true);
  if (!flushed_immutable) co_return failure_with_context<RepositoryError>(std::move(flushed_immutable), "Failed to flush stores to disk");
  auto flushed_mutable = co_await (*mutable_store)->flush(true);
  if (!flushed_mutable) co_return failure_with_context<RepositoryError>(std::move(flushed_mutable), "Failed to flush stores to disk");
  auto saved = co_await save_repository_config(staging / "config.toml", std::move(config));
  if (!saved) co_return failure_with_context<RepositoryError>(std::move(saved), "creating local repository on disk");
  step("config");
  co_return es::Result<void, RepositoryError>{};
}

// Puts the staged directory in place as ".murv"; an old repository (".murv" or the
// older ".oxt") is moved aside under its lock first and deleted only once the new one
// is in place.
base::Task<es::Result<void, RepositoryError>> move_into_place(fs::path staging, fs::path old, fs::path working_tree,
                                                              Id16 repository_id) {
  const fs::path dot = working_tree / ".murv";
  std::optional<fs::path> retired;
  std::shared_ptr<RepositoryLock> old_lock;
  if (entry_exists(old)) {
    // Another process working in the old repository is let finish first.
    auto locked = co_await acquire_repository_lock(old);
    if (locked) old_lock = std::move(*locked);
    retired = working_tree / fmt::format("{}{}", kRetiredPrefix, to_hex_string(repository_id));
    auto moved = co_await io::driver().rename_file(old, *retired);
    if (!moved) {
      co_return io_failure(moved.error(),
                           fmt::format("removing previous repository in path {}", working_tree.native()));
    }
    step("retired");
  }
  auto renamed = co_await io::driver().rename_file(staging, dot);
  if (!renamed) co_return io_failure(renamed.error(), "creating local repository on disk");
  auto synced = co_await io::driver().sync_parent_directory(dot);
  if (!synced) co_return io_failure(synced.error(), "creating local repository on disk");
  step("renamed");
  old_lock.reset();
  if (retired) {
    auto removed = co_await io::driver().remove_dir_all(*retired);
    if (!removed) {
      MURV_LOG_WARN(kRepositoryTarget, "Could not remove the previous repository {}: {}", retired->native(),
                    removed.error().to_string());
    }
  }
  co_return es::Result<void, RepositoryError>{};
}

}  // namespace

bool valid_repository_name(std::string_view name) {
  if (name.empty() || name.size() > 1000) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-' || c == '/';
    if (!allowed) return false;
  }
  for (std::size_t start = 0;;) {
    const auto slash = name.find('/', start);
    const std::string_view piece = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (piece.empty() || piece.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

void set_create_step_hook(CreateStepHook hook) { step_hook.store(hook); }

base::Task<es::Result<CreatedRepository, RepositoryError>> create_repository(CreateRequest request) {
  auto context = try_current_revision_context();
  const MurvGlobalArgs args = context ? context->globals() : MurvGlobalArgs{};
  const bool online = !args.offline && !args.local;
  auto naming = settle_name(request, online, args.working_directory);
  if (!naming) co_return std::unexpected(std::move(naming).error());
  if (auto error = name_error(*naming)) co_return internal(*error);

  const fs::path working_tree = request.path;
  const fs::path dot = repository_data_directory(working_tree);
  if (entry_exists(dot) && !args.force) {
    co_return std::unexpected(es::make_error<RepositoryError>(es::RepositoryAlreadyExists{working_tree.native()}));
  }
  const Id16 repository_id = request.id.value_or(new_uuid_v7());
  RepositoryConfig config = new_repository_config(request, naming->remote_url, args);
  if (auto invalid = validate_new_repository_config(config)) {
    es::Result<CreatedRepository, RepositoryError> failed = internal(*invalid);
    co_return es::add_error_context<RepositoryError>(std::move(failed), "Error validating repository config");
  }
  if (config.is_vrnf()) {
    auto mounted = check_vrnf_creation();
    if (!mounted) co_return std::unexpected(std::move(mounted).error());
  }
  if (online || config.uses_shared_store()) {
    // Creating on a server and shared stores need the connection layer.
    es::Result<CreatedRepository, RepositoryError> failed =
        std::unexpected(es::make_error<RepositoryError>(es::NotSupported{}));
    co_return es::add_error_context<RepositoryError>(std::move(failed),
                                                     online ? "connecting to remote" : "Failed to create shared store");
  }

  WriteToken token = co_await repository_write_token(working_tree);
  co_await remove_leftovers(working_tree);
  const fs::path staging = working_tree / fmt::format("{}{}", kStagingPrefix, to_hex_string(repository_id));
  RepositoryMetadataRecord metadata{naming->name, request.description.value_or(""), default_branch_id(),
                                    std::string(kDefaultBranchName), args.identity.value_or(""), unix_time_now_ms()};
  auto built =
      co_await build_data_directory(staging, working_tree, std::move(config), repository_id, std::move(metadata), token);
  if (!built) {
    (void)co_await io::driver().remove_dir_all(staging);
    co_return std::unexpected(std::move(built).error());
  }
  auto placed = co_await move_into_place(staging, repository_data_directory(working_tree), working_tree, repository_id);
  if (!placed) co_return std::unexpected(std::move(placed).error());
  if (context) {
    context->emit(MurvEvent{kRepositoryCreateEventKind,
                            RepositoryCreateEvent{repository_id, naming->name, working_tree.native()}});
  }
  co_return CreatedRepository{repository_id, naming->name, naming->remote_url};
}

}  // namespace murv::revision
