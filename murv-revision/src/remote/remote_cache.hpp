#pragma once

#include <cstdint>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/object/immutable_objects.hpp"

namespace murv::revision {

inline constexpr std::size_t kCacheLookupBatch = 100;
inline constexpr std::size_t kCacheTasksInFlight = 1000;
// Fragment trees are far shallower; a deeper chain is a cycle or a hostile remote.
inline constexpr std::size_t kCacheMaxPasses = 64;

struct CacheReport {
  std::uint64_t cached = 0;  // addresses found absent locally (a fetch was started for each)
  std::uint64_t total = 0;   // addresses considered over all passes
  std::uint64_t passes = 0;
};

// Brings the objects named by `addresses` (and, with `follow_fragment_lists`, everything below
// the lists fetched) from the repository's remote into its local store, level by level.
// Best effort once connected: an object that cannot be fetched, checked or stored stays absent.
// Every fetched fragment is checked against its address before it is stored.
base::Task<ObjectResult<CacheReport>> load_with_remote_cache(RepositoryContextHandle repository,
                                                             std::vector<Address> addresses,
                                                             bool follow_fragment_lists);

}  // namespace murv::revision
