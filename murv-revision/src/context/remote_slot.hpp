#pragma once

#include <optional>
#include <variant>

#include "murv-base/src/runtime/rw_lock.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"

namespace murv::revision {

struct NoRemoteConfigured {};

// The remote of a repository: none, a connection, or the error of the failed connect. The
// connect holds the lock for writing while it runs, so readers wait for its outcome.
struct RemoteSlot {
  base::RwLock lock;
  std::variant<NoRemoteConfigured, RemoteConnectionHandle, RemoteError> state;
};

}  // namespace murv::revision
