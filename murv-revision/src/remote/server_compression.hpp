#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"

namespace murv::revision {

// What a server says about itself when a connection is made.
struct ServerInfo {
  std::optional<std::uint32_t> preferred_compression;  // a CompressionType value, when stated
};

// The first server to state a compression this program can write (none, LZ4 or zstd) decides it
// for the whole process; every later statement changes nothing. True when this one decided.
bool adopt_server_compression(const ServerInfo& info);

// A request for the process-wide connection of a remote, with the running call's credentials.
struct ConnectionRequest {
  std::string url;
  std::string identity;
  std::string identity_token;  // empty when the call carries none
  std::string access_token;
  std::array<std::uint8_t, 16> repository{};  // zero: not for one repository
  std::uint32_t max_connections = 0;
};

struct Connected {
  RemoteConnectionHandle connection;
  ServerInfo info;
};

// Opens (or shares) connections; filled by the connection subsystem.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual base::Task<error_set::Result<Connected, RemoteError>> connect(ConnectionRequest request) = 0;
};

// The connection of `url` with the running call's tokens and connection limit; adopts the
// server's compression. Must run inside a call.
base::Task<error_set::Result<RemoteConnectionHandle, RemoteError>> connect_remote(
    Connector& connector, std::string url, std::string identity, std::array<std::uint8_t, 16> repository = {});

}  // namespace murv::revision
