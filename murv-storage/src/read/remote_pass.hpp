#pragma once

#include <cstdint>
#include <utility>

#include "murv-base/src/retry/backoff.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/put_fragment.hpp"
#include "murv-storage/src/read/read_error.hpp"
#include "murv-storage/src/read/read_session.hpp"
#include "murv-storage/src/read/remote_fetch_counter.hpp"

namespace murv::storage {

// Sessions reset after a failed request before a remote pass gives up.
inline constexpr std::uint32_t kMaxReconnects = 5;

// The back-off of every retry loop of a fetch, local and remote: 50 ms doubling to 1 s, 60
// waits. Tests shorten the waits.
base::Backoff fetch_backoff();
void set_fetch_backoff(const base::Backoff& preset);

// One remote pass: `request()` until it answers, waiting on SlowDown and resetting the session
// on failures that read as a lost connection, all on one back-off of 60 waits. Disconnected,
// not-found and the other kinds end the pass at once; `address` names the content in the
// AddressNotFound a not-found answer becomes.
template <class T, class Request>
base::Task<ReadResult<T>> remote_pass(ReadSession& session, Address address, Request request) {
  RemotePassCount counted;
  base::Backoff backoff = fetch_backoff();
  std::uint32_t reconnects = 0;
  for (;;) {
    auto answer = co_await request();
    if (answer) co_return std::move(*answer);
    if (answer.error().template holds<error_set::SlowDown>()) {
      if (co_await base::wait_backoff(backoff)) continue;
      co_return std::unexpected(error_set::make_error<ReadError>(error_set::SlowDown{}));
    }
    ReadError converted = storage_error_from_transport(std::move(answer.error()), address);
    if (converted.template holds<error_set::NotConnected>() && reconnects < kMaxReconnects) {
      ++reconnects;
      session.reset();
      if (co_await base::wait_backoff(backoff)) continue;
    }
    co_return std::unexpected(std::move(converted));
  }
}

}  // namespace murv::storage
