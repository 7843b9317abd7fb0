#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "murv-base/src/retry/backoff.hpp"
#include "murv-revision/src/object/immutable_objects.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"

namespace murv::revision {

// Puts one raw fragment to the server, waiting and trying again while the server asks to slow
// down (at most the backoff's attempts).
base::Task<ObjectResult<void>> put_with_retry(RemoteStorageSession& session, Address address,
                                              storage::FetchedFragment raw,
                                              base::Backoff backoff = base::kFragmentTransferBackoff);

// Reads the object's raw fragment from the local store and puts it to the server.
base::Task<ObjectResult<void>> upload_object(RepositoryContextHandle repository, RemoteStorageSession& session,
                                             Address address, base::Backoff backoff = base::kFragmentTransferBackoff);

struct PushCounters {
  std::atomic<std::uint64_t> copied{0};
  std::atomic<std::uint64_t> uploaded{0};
  std::atomic<std::uint64_t> uploaded_bytes{0};
  std::atomic<std::uint64_t> loaded_bytes{0};
};

// One fragment of a branch push: a server copy of an association it already holds when
// `copy_candidate`, else (or when the copy is refused) an upload; then the local entry is marked
// as held by the server.
base::Task<ObjectResult<void>> push_fragment(RepositoryContextHandle repository, RemoteSessionHandle session,
                                             Address address, bool copy_candidate,
                                             std::shared_ptr<PushCounters> counters,
                                             base::Backoff backoff = base::kFragmentTransferBackoff);

// Sends the metadata blobs the server lacks (the new blob and the addresses it holds), then
// swaps the server's repository metadata pointer from `expected` to `desired` and records it
// locally.
base::Task<ObjectResult<void>> publish_repository_metadata(RepositoryContextHandle repository, Hash expected,
                                                           Hash desired, storage::Bytes blob);

// The address values (type 1, 48 bytes) a metadata blob holds, in blob order.
std::vector<Address> metadata_blob_addresses(std::span<const std::uint8_t> blob);

}  // namespace murv::revision
