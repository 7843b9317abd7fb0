#include "murv/src/service/service_process.hpp"

#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "murv/src/platform/detached_process.hpp"

namespace murv::api {

namespace {

std::mutex started_mutex;
std::vector<pid_t> started;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

ServiceError unavailable(std::string reason) {
  return error_set::make_error<ServiceError>(error_set::ServiceUnavailable{std::move(reason)});
}

std::string exit_text(int code) {
  return code < 0 || code > 0x7FFFFFFF ? fmt::format("exit code: {:#x}", static_cast<unsigned>(code))
                                       : fmt::format("exit code: {}", code);
}

}  // namespace

std::expected<std::string, ServiceError> choose_service_executable(const char* environment_value,
                                                                   const std::optional<std::string>& configured) {
  if (environment_value && !trimmed(environment_value).empty()) return std::string(environment_value);
  if (configured && !trimmed(*configured).empty()) return std::string(trimmed(*configured));
  return std::unexpected(unavailable(
      "no service executable set; set one under [service] executable in the global config, or in "
      "MURV_SERVICE_EXECUTABLE"));
}

std::vector<pid_t> started_services() {
  std::lock_guard lock(started_mutex);
  return started;
}

void reap_service_children() {
  std::lock_guard lock(started_mutex);
  std::erase_if(started, [](pid_t pid) { return platform::child_exit_status(pid).has_value(); });
}

std::string service_child_status(pid_t pid) {
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return "the service started here is still running";
  if (done < 0) return fmt::format("the service started here cannot be waited on: {}", std::strerror(errno));
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return fmt::format("the service started here exited with {}", exit_text(code));
}

std::expected<UniqueFd, ServiceError> ensure_service_running(const std::filesystem::path& socket_path,
                                                             const std::string& executable,
                                                             const ServiceTimings& timings) {
  if (auto connected = connect_service(socket_path)) return std::move(*connected);
  // A path no socket address can hold would make the started service fail to listen: say so now.
  if (socket_path.native().size() > sizeof(sockaddr_un::sun_path) - 1) {
    return std::unexpected(unavailable(fmt::format("the service socket path {} is too long", socket_path.string())));
  }
  reap_service_children();
  auto pid = platform::spawn_detached(executable, {"service", "run"});
  if (!pid) return std::unexpected(unavailable(fmt::format("starting {} failed: {}", executable, pid.error())));

  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  auto start_deadline = t0 + timings.start_limit;
  std::optional<clock::time_point> exit_deadline;
  std::optional<int> exited;
  for (;;) {
    std::this_thread::sleep_for(timings.poll);
    if (auto connected = connect_service(socket_path)) {
      std::lock_guard lock(started_mutex);
      started.push_back(*pid);
      return std::move(*connected);
    }
    if (!exit_deadline) {
      // Never a blocking wait: a running service must not stall the caller.
      exited = platform::child_exit_status(*pid);
      if (exited) exit_deadline = clock::now() + timings.exit_grace;
    }
    auto now = clock::now();
    if (now >= start_deadline || (exit_deadline && now >= *exit_deadline)) {
      std::chrono::duration<double> elapsed = now - t0;
      std::string status = exited ? fmt::format("the service started here exited with {}", exit_text(*exited))
                                  : service_child_status(*pid);
      if (!exited) {
        std::lock_guard lock(started_mutex);
        started.push_back(*pid);
      }
      return std::unexpected(
          unavailable(fmt::format("none accepted a connection in {:.1f} seconds; {}", elapsed.count(), status)));
    }
  }
}

}  // namespace murv::api
