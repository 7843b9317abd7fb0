#include "murv-storage/src/read/remote_pass.hpp"

#include <mutex>

namespace murv::storage {

namespace {
std::mutex g_backoff_mutex;
base::Backoff g_backoff = base::kFragmentTransferBackoff;
}  // namespace

base::Backoff fetch_backoff() {
  std::lock_guard lock(g_backoff_mutex);
  return g_backoff;
}

void set_fetch_backoff(const base::Backoff& preset) {
  std::lock_guard lock(g_backoff_mutex);
  g_backoff = preset;
}

}  // namespace murv::storage
