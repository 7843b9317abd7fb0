#pragma once
// Creating a repository in a working-copy folder. The new data directory is built
// whole beside the folder's other entries and renamed into place only when every
// file and record in it is on disk, so that an interrupted creation leaves either no
// repository or a complete one. With `force`, an existing repository is replaced only
// after the new one is complete.

#include <filesystem>
#include <optional>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/config/repository_config.hpp"
#include "murv-revision/src/repository/identifiers.hpp"

namespace murv::revision {

struct CreateRequest {
  std::filesystem::path path;
  std::string repository_url;  // a URL, host/name, or (offline, local) a bare name
  std::optional<std::string> description;
  std::optional<Id16> id;
  bool vfs = false;
  std::optional<SharedStoreToUseConfig> shared_store_to_use;
};

struct CreatedRepository {
  Id16 id{};
  std::string name;
  std::string remote_url;
};

inline constexpr std::uint32_t kRepositoryCreateEventKind = 133;
struct RepositoryCreateEvent {
  Id16 id{};
  std::string name;
  std::string path;
};

// 1 to 1000 bytes of ASCII letters, digits, ".", "_", "-" and "/"; no empty piece
// between "/" and no piece starting with ".".
bool valid_repository_name(std::string_view name);

base::Task<error_set::Result<CreatedRepository, error_set::RepositoryError>> create_repository(CreateRequest request);

// Test seam: called with each step's name while a creation runs.
using CreateStepHook = void (*)(std::string_view step);
void set_create_step_hook(CreateStepHook hook);

}  // namespace murv::revision
