#pragma once

#include <memory>
#include <optional>

#include "murv-base/src/retry/backoff.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/inflight_writes.hpp"
#include "murv-storage/src/fragment/storage_session.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_records.hpp"

namespace murv::storage {

// One fragment to make durable, owned by the put step for its whole run.
struct PutRequest {
  // The store's answer for the address when the write was decided: a same-hash match in
  // another partition lets the server copy instead of an upload; `sticky` says the remote
  // holds the match; `local_payload` that the local store holds its payload.
  ResolvedAddress answer;
  ImmutableStoreHandle store;
  std::shared_ptr<FragmentWriteCounts> counts;
  Fragment header;  // normally uncompressed
  std::shared_ptr<StorageSession> session;
  Address address;
  Partition partition{};
  Bytes payload;
  std::optional<MemoryPermit> permit;  // released when the step ends
  bool local_cache = false;            // keep the payload locally even when the remote holds it
  std::optional<Hash> resolve_key;     // bind this key to the fragment on the remote
  InflightGuard inflight_guard;        // finished when the step ends, whatever the outcome
};

struct PutOutcome {
  bool stored_local = false;
  bool stored_remote = false;
  bool key_bound_remotely = false;
  // Why a session was present and still neither a copy nor an upload reached the remote.
  std::optional<StorageError> upload_error;
};

// Makes one fragment durable: the remote first (a server-side copy, else an upload), then the
// local store, whose record thus knows whether the remote holds the fragment. The payload is
// compressed at most once, and reused as stored when the local store already holds it intact.
// Only the local write can fail the step; a remote that could not be reached is reported in
// the outcome and logged.
base::Task<error_set::Result<PutOutcome, StorageError>> put_fragment(PutRequest request);

// A transport error of a storage session as an error of the write path.
StorageError storage_error_from_transport(RemoteError error, const Address& address);

// The retry policy of the put step's store and session calls (only SlowDown is retried), a
// fresh copy per call. Tests shorten its waits.
base::Backoff write_retry_backoff();
void set_write_retry_backoff(base::Backoff backoff);

}  // namespace murv::storage
