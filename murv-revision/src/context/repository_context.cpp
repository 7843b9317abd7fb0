#include "murv-revision/src/context/repository_context.hpp"

#include <fmt/core.h>

namespace murv::revision {

std::string repository_context_text(const RepositoryContext& repository) {
  std::string hex;
  for (std::uint8_t byte : repository.partition) hex += fmt::format("{:02x}", byte);
  return fmt::format("RepositoryContext({})", hex);
}

base::Task<error_set::Result<RemoteConnectionHandle, RemoteError>> repository_remote_state(
    RepositoryContextHandle repository) {
  auto slot = repository->remote_slot;
  auto guard = co_await slot->lock.read();
  if (auto* connection = std::get_if<RemoteConnectionHandle>(&slot->state)) co_return *connection;
  if (auto* failed = std::get_if<RemoteError>(&slot->state)) co_return std::unexpected(RemoteError(*failed));
  co_return error_set::fail(error_set::NoRemote{});
}

}  // namespace murv::revision
