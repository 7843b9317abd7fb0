#pragma once

#include <atomic>
#include <cstdint>

namespace murv::storage {

// Remote fetch passes under way in this process; progress reports read it.
std::atomic<std::uint64_t>& fragments_in_flight();

// Counts one remote pass for as long as it lives, also when the pass is abandoned.
class RemotePassCount {
 public:
  RemotePassCount() { fragments_in_flight().fetch_add(1, std::memory_order_relaxed); }
  ~RemotePassCount() { fragments_in_flight().fetch_sub(1, std::memory_order_relaxed); }
  RemotePassCount(const RemotePassCount&) = delete;
  RemotePassCount& operator=(const RemotePassCount&) = delete;
};

}  // namespace murv::storage
