#include "murv-storage/src/read/remote_pass.hpp"

#include <mutex>

namespace murv::storage {

namespace {
std::mutex g_backoff_mutex;
base::Backoff g_backoff = base::kFragmentTransferBackoff;
}  // namespace

ReadError read_error_from_remote(error_set::RemoteError error, const Address& address) {
  using error_set::make_error;
  if (error.holds<error_set::Disconnected>()) return make_error<ReadError>(error_set::Disconnected{});
  if (error.holds<error_set::SlowDown>()) return make_error<ReadError>(error_set::SlowDown{});
  if (error.holds<error_set::NotFound>() || error.holds<error_set::NoRemote>()) {
    return make_error<ReadError>(error_set::AddressNotFound{address_bytes(address)});
  }
  return make_error<ReadError>(error_set::NotConnected{error.message()});
}

base::Backoff fetch_backoff() {
  std::lock_guard lock(g_backoff_mutex);
  return g_backoff;
}

void set_fetch_backoff(const base::Backoff& preset) {
  std::lock_guard lock(g_backoff_mutex);
  g_backoff = preset;
}

}  // namespace murv::storage
