#pragma once

// Reaching the background service, starting it when none answers.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "murv-error-set/src/error_set.hpp"
#include "murv/src/service/service_socket.hpp"

namespace murv::api {

using ServiceError = error_set::ErrorSet<error_set::SetName<struct ServiceErrorTag>, error_set::ServiceUnavailable>;

// MURV_SERVICE_EXECUTABLE when it holds more than blanks (used as set), else the configured
// executable trimmed; there is no fallback to the running program.
std::expected<std::string, ServiceError> choose_service_executable(const char* environment_value,
                                                                   const std::optional<std::string>& configured);

struct ServiceTimings {
  std::chrono::milliseconds poll{20};
  std::chrono::milliseconds start_limit{10000};
  std::chrono::milliseconds exit_grace{2000};
};

// Probes the socket; when nothing answers, starts `executable service run` detached and waits for it
// to accept a connection. A started child that exits makes the wait end after a short grace.
std::expected<UniqueFd, ServiceError> ensure_service_running(const std::filesystem::path& socket_path,
                                                             const std::string& executable,
                                                             const ServiceTimings& timings = {});

// The services this process started and has not seen end, oldest first.
std::vector<pid_t> started_services();

// Forgets the started services that have ended; never waits.
void reap_service_children();

// "the service started here exited with exit code: 1", "... is still running", ...
std::string service_child_status(pid_t pid);

}  // namespace murv::api
