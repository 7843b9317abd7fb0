#include "murv/src/service/service_socket.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "murv/src/platform/runtime_folder.hpp"

namespace murv::api {

namespace {

constexpr std::size_t max_path_bytes = sizeof(sockaddr_un::sun_path) - 1;

std::string os_error(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

std::expected<UniqueFd, std::string> new_socket() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(os_error("cannot create a socket"));
  return fd;
}

std::expected<void, std::string> check_peer(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::unexpected(os_error("cannot identify the peer"));
  if (peer.uid != ::geteuid()) return std::unexpected(fmt::format("the peer runs as user {}, not as this user", peer.uid));
  return {};
}

}  // namespace

std::string service_socket_name() {
  const char* name = std::getenv("MURV_SERVICE_SOCKET");
  return name && *name ? name : "murv_service";
}

std::expected<std::filesystem::path, std::string> service_socket_path() {
  auto folder = platform::runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path path = *folder / service_socket_name();
  if (path.native().size() > max_path_bytes) {
    return std::unexpected(fmt::format("the service socket path {} is longer than {} bytes", path.string(), max_path_bytes));
  }
  return path;
}

bool probe_service(const std::filesystem::path& path) { return connect_service(path).has_value(); }

std::expected<UniqueFd, std::string> connect_service(const std::filesystem::path& path) {
  if (path.native().size() > max_path_bytes) return std::unexpected(std::string("socket path too long"));
  auto fd = new_socket();
  if (!fd) return fd;
  sockaddr_un address = address_of(path);
  if (::connect(fd->get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected(os_error(fmt::format("cannot connect to {}", path.string())));
  }
  // Tokens travel with every call: never talk to a listener that another user put there.
  if (auto peer = check_peer(fd->get()); !peer) return std::unexpected(peer.error());
  return fd;
}

std::expected<ServiceListener, std::string> listen_service(const std::filesystem::path& path) {
  if (path.native().size() > max_path_bytes) return std::unexpected(std::string("socket path too long"));
  if (auto folder = platform::check_private_folder(path.parent_path(), false); !folder) return std::unexpected(folder.error());
  ServiceListener listener;
  listener.path = path;
  std::filesystem::path lock_path = path.native() + ".lock";
  listener.lock = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!listener.lock.valid()) return std::unexpected(os_error(fmt::format("cannot open {}", lock_path.string())));
  if (::flock(listener.lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(fmt::format("a service is already listening on {}", path.string()));
  }
  if (probe_service(path)) return std::unexpected(fmt::format("a service is already listening on {}", path.string()));

  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    // Only a leftover socket of this user is ours to remove.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
      return std::unexpected(fmt::format("{} exists and is not a socket of this user", path.string()));
    }
    if (::unlink(path.c_str()) != 0) return std::unexpected(os_error(fmt::format("cannot remove {}", path.string())));
  }

  auto fd = new_socket();
  if (!fd) return std::unexpected(fd.error());
  sockaddr_un address = address_of(path);
  if (::bind(fd->get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected(os_error(fmt::format("cannot bind {}", path.string())));
  }
  // Owner-only; the folder is already closed to others, so the moment before this is harmless.
  if (::chmod(path.c_str(), 0600) != 0) return std::unexpected(os_error(fmt::format("cannot restrict {}", path.string())));
  if (::listen(fd->get(), 10) != 0) return std::unexpected(os_error(fmt::format("cannot listen on {}", path.string())));
  listener.socket = std::move(*fd);
  return listener;
}

std::expected<UniqueFd, std::string> accept_client(int listen_fd) {
  for (;;) {
    UniqueFd client(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error("cannot accept a connection"));
    }
    if (auto peer = check_peer(client.get()); !peer) return std::unexpected(peer.error());
    return client;
  }
}

}  // namespace murv::api
