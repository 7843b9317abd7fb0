#include "murv-revision/src/remote/server_compression.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-storage/src/fragment/compression.hpp"

namespace murv::revision {
namespace {

std::string_view compression_name(storage::CompressionMode mode) {
  switch (mode) {
    case storage::CompressionMode::NoCompression:
      return "NoCompression";
    case storage::CompressionMode::Lz4:
      return "Lz4";
    case storage::CompressionMode::Zstd:
      return "Zstd";
    default:
      return "NotSpecified";
  }
}

}  // namespace

bool adopt_server_compression(const ServerInfo& info) {
  if (!info.preferred_compression) return false;
  const std::uint32_t stated = *info.preferred_compression;
  // Quenz cannot be written here; 0 and unknown values say nothing.
  if (stated == 0 || stated == 3 || stated > 4) return false;
  const auto mode = static_cast<storage::CompressionMode>(stated);
  if (!storage::set_compression_preference(mode)) return false;
  MURV_LOG_DEBUG("murv_revision::protocol", "Compressing payloads as the server states it prefers: {}",
                 compression_name(mode));
  return true;
}

base::Task<error_set::Result<RemoteConnectionHandle, RemoteError>> connect_remote(
    Connector& connector, std::string url, std::string identity, std::array<std::uint8_t, 16> repository) {
  const auto& globals = current_revision_context()->globals();
  ConnectionRequest request{
      .url = std::move(url),
      .identity = std::move(identity),
      .identity_token = globals.identity_token.value_or(std::string()),
      .access_token = globals.access_token.value_or(std::string()),
      .repository = repository,
      .max_connections = globals.max_connections,
  };
  auto connecting = connector.connect(std::move(request));
  auto connected = co_await std::move(connecting);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  adopt_server_compression(connected->info);
  co_return std::move(connected->connection);
}

}  // namespace murv::revision
