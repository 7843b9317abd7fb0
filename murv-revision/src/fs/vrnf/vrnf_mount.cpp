#include "murv-revision/src/fs/vrnf/vrnf_mount.hpp"

#include <mutex>

namespace murv::revision {

namespace es = murv::error_set;
using es::RepositoryError;

namespace {

std::mutex manager_mutex;
std::shared_ptr<MountManager> installed_manager;

es::Result<void, RepositoryError> not_enabled(std::string_view context) {
  es::Result<void, RepositoryError> failed =
      std::unexpected(es::new_internal_error<RepositoryError>("VRNF feature not enabled"));
  return es::add_error_context<RepositoryError>(std::move(failed), context);
}

}  // namespace

std::shared_ptr<MountManager> current_mount_manager() {
  std::lock_guard guard(manager_mutex);
  return installed_manager;
}

void set_current_mount_manager(std::shared_ptr<MountManager> manager) {
  std::lock_guard guard(manager_mutex);
  installed_manager = std::move(manager);
}

es::Result<std::shared_ptr<MountHandle>, RepositoryError> vrnf_mount(PremountResources resources) {
  { PremountResources released = std::move(resources); }
  auto failed = not_enabled("Failed to mount");
  return std::unexpected(std::move(failed).error());
}

es::Result<void, RepositoryError> vrnf_wait_until_ready(const std::shared_ptr<MountHandle>&) {
  return not_enabled("Failed waiting for mount to be ready");
}

es::Result<void, RepositoryError> check_vrnf_creation() {
  if (!current_mount_manager()) {
    return std::unexpected(
        es::new_internal_error<RepositoryError>("Attempting to create an VRNF instance outside the service"));
  }
  auto mounted = vrnf_mount(PremountResources{});
  if (!mounted) {
    return es::add_error_context<RepositoryError>(es::Result<void, RepositoryError>(std::unexpected(std::move(mounted).error())),
                                                  "Failed to create mount for VRNF instance");
  }
  return {};
}

es::Result<void, RepositoryError> check_vrnf_opening() {
  if (!current_mount_manager()) {
    return std::unexpected(
        es::new_internal_error<RepositoryError>("Loading a VRNF repository without using the service"));
  }
  es::Result<void, RepositoryError> failed =
      std::unexpected(es::new_internal_error<RepositoryError>("VRNF feature not enabled"));
  return es::add_error_context<RepositoryError>(std::move(failed), "Unable to find mount for VRNF repository");
}

}  // namespace murv::revision
