#pragma once

// The local socket of the background service: its path, listening, accepting and connecting.
// Both sides check that the other end runs as the same user before anything is exchanged.

#include <expected>
#include <filesystem>
#include <string>

#include "murv-base/src/platform/unique_fd.hpp"

namespace murv::api {

using base::platform::UniqueFd;

// MURV_SERVICE_SOCKET, or "murv_service" when unset or empty.
std::string service_socket_name();

// The runtime folder joined with the socket name; refused when longer than a socket address holds.
std::expected<std::filesystem::path, std::string> service_socket_path();

// A listening socket, with the lock that keeps a second service off the same path.
struct ServiceListener {
  UniqueFd socket;
  UniqueFd lock;
  std::filesystem::path path;
};

// Refuses when a service already answers on the path; removes a stale socket of this user only.
std::expected<ServiceListener, std::string> listen_service(const std::filesystem::path& path);

// The next client, or an error for a client of another user (whose connection is closed).
std::expected<UniqueFd, std::string> accept_client(int listen_fd);

// A connection to the service, refused when the listening process belongs to another user.
std::expected<UniqueFd, std::string> connect_service(const std::filesystem::path& path);

// Whether a service of this user answers on the path.
bool probe_service(const std::filesystem::path& path);

}  // namespace murv::api
