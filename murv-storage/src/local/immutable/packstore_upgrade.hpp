// Moving the payloads of an older store's store-wide pack store into the
// group pack stores. Every payload is checked against its hash on both sides,
// so a bucket moved by an earlier, interrupted upgrade is recognised entry by
// entry and never copied wrongly.
#pragma once

#include <cstdint>
#include <memory>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

struct UpgradeOutcome {
  std::uint64_t moved = 0;     // payloads copied into the group pack store
  std::uint64_t in_place = 0;  // payloads already found in the group pack store
  std::uint64_t failed = 0;    // payloads found in neither: the old pack store must stay
};

// Moves the payloads of bucket b of group g. REQUIRES: the bucket is loaded.
Task<UpgradeOutcome> upgrade_bucket_packstore(std::shared_ptr<ImmutableStore> store, std::shared_ptr<Packstore> old,
                                              std::uint32_t g, std::uint32_t b);

}  // namespace murv::storage
