#pragma once
// The interface to the virtual file system that serves the working copies of VRNF
// repositories. The file system itself is not part of this program: this layer is
// the not-enabled form, in which mounting fails with "VRNF feature not enabled". Only
// the background service installs a mount manager; elsewhere there is none.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "murv-error-set/src/error_set.hpp"

namespace murv::revision {

struct MountHandle {
  std::uint32_t state = 0;  // 1: open
  std::uint64_t value = 0;
};

struct PremountResources {
  std::filesystem::path mount_path;
  std::filesystem::path write_path;
  std::string mount_name;
};

// The mounts of the service; empty in the not-enabled form.
class MountManager {
 public:
  virtual ~MountManager() = default;
};

std::shared_ptr<MountManager> current_mount_manager();
void set_current_mount_manager(std::shared_ptr<MountManager> manager);

error_set::Result<std::shared_ptr<MountHandle>, error_set::RepositoryError> vrnf_mount(PremountResources resources);
error_set::Result<void, error_set::RepositoryError> vrnf_wait_until_ready(const std::shared_ptr<MountHandle>& handle);

// The checks of a VRNF repository's creation and opening in this process.
error_set::Result<void, error_set::RepositoryError> check_vrnf_creation();
error_set::Result<void, error_set::RepositoryError> check_vrnf_opening();

}  // namespace murv::revision
