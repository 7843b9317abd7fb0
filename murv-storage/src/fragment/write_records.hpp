#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/fragment/fragment_write_counts.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::storage {

using error_set::StorageError;

class StorageSession;
class WriteTracker;

// The caller's choices for one write, passed by value.
struct WriteOptions {
  // 0: content-defined chunks; any other value v: fixed chunks of min(v, 0x40000) bytes.
  std::uint64_t fixed_chunk_size = 0;
  // Copied into bit 17 of every fragment header the write builds.
  bool header_bit_17 = false;
  // Copied into bit 16; the local store must also hold every payload.
  bool local_cache = false;
  // Set by the revision engine's writers; not read by the write path.
  bool remote_write = false;
  // Compute the Address a write would give, and store nothing.
  bool address_only = false;

  std::uint32_t header_flags() const {
    return (header_bit_17 ? fragment_flags::kHeaderBit17 : 0u) | (local_cache ? fragment_flags::kLocalCache : 0u);
  }
};

// Where a write goes, held by the write for its whole run.
struct WriteTarget {
  ImmutableStoreHandle store;
  std::shared_ptr<StorageSession> session;  // when present, fragments also go to the remote
  Partition partition{};                    // all zero: the default partition
  Context context{};                        // ends every Address this write produces
  std::shared_ptr<WriteTracker> tracker;    // background uploads of the running call
  std::shared_ptr<FragmentWriteCounts> counts;
};

struct WriteResult {
  Address address;
  std::uint64_t size_content = 0;
  bool stored_local = false;
  bool stored_remote = false;
  // The store knew the hash already, or nothing had to be written.
  bool deduplicated = false;
  // The remote bound the write's resolve key to the fragment while storing it.
  bool key_bound_remotely = false;
};

// What one chunk store task answers.
struct ChunkResult {
  Address address;
  std::uint64_t index = 0;           // in cut order, from 0
  std::uint64_t offset_content = 0;  // of the chunk's first byte in the content
  bool stored_local = false;
  bool stored_remote = false;
};

// A resolve key that travels with content larger than one fragment, so that the top list
// is stored on the remote with the key bound to it; the flag tells whether that happened.
struct ResolveBinding {
  Hash key{};
  std::atomic<bool> bound{false};
};

std::shared_ptr<ResolveBinding> new_resolve_binding(const Hash& key);

}  // namespace murv::storage
