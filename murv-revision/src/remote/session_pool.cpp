#include "murv-base/src/runtime/fatal.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"

namespace murv::revision {

RemoteSessionHandle SessionPool::select() {
  if (sessions.empty()) base::fatal_stop("storage session pool without sessions");
  const std::uint64_t turn = counter.fetch_add(1, std::memory_order_relaxed);
  return sessions[turn % sessions.size()];
}

}  // namespace murv::revision
