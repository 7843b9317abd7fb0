#include "murv-storage/src/fragment/store_fragment.hpp"

#include <fmt/format.h>

#include "murv-storage/src/fragment/inflight_writes.hpp"
#include "murv-storage/src/fragment/put_fragment.hpp"

namespace murv::storage {
namespace {

using Counter = FragmentWriteCounts::Counter;
using error_set::Result;

std::uint64_t content_bytes(const Fragment& header) { return header.is_fragment_list() ? 0 : header.size_content; }

void count_deduplicated(const StoreFragmentRequest& request) {
  if (!request.counts) return;
  request.counts->add(Counter::fragmentsDeduplicated);
  request.counts->add(Counter::deduplicatedContentBytes, content_bytes(request.header));
}

// Held well enough that nothing needs writing: this exact address, its payload locally when
// the write asks for that, and on the remote when there is one.
bool present(const ResolvedAddress& answer, const StoreFragmentRequest& request) {
  bool full = answer.match == MatchKind::MatchFull && (!request.local_cache || answer.local_payload);
  return full && (!request.session || answer.sticky);
}

// What a writer that waited for another writer of the same fragment accepts as done.
bool held_after_wait(const ResolvedAddress& answer, const StoreFragmentRequest& request) {
  if (answer.match != MatchKind::MatchFull) return false;
  if (answer.sticky) return true;
  return !request.resolve_key && answer.local_payload;
}

WriteResult result_of(const StoreFragmentRequest& request, bool stored_local, bool stored_remote, bool deduplicated,
                      bool key_bound) {
  return WriteResult{request.address, request.header.size_content, stored_local, stored_remote, deduplicated,
                     key_bound};
}

PutRequest put_request(StoreFragmentRequest& request, const ResolvedAddress& answer, InflightGuard guard) {
  return PutRequest{answer,
                    request.store,
                    request.counts,
                    request.header,
                    request.session,
                    request.address,
                    request.partition,
                    std::move(request.payload),
                    std::move(request.permit),
                    request.local_cache,
                    request.resolve_key,
                    std::move(guard)};
}

// Puts the fragment in the foreground, as the only writer of this process: registers first
// when a session is present, and when another writer is running waits for it and writes
// itself if that writer did not leave the fragment held.
base::Task<Result<WriteResult, StorageError>> write_foreground(StoreFragmentRequest request, ResolvedAddress first) {
  bool deduplicated = first.match != MatchKind::MatchNone;
  InflightGuard guard;
  if (request.session) {
    for (;;) {
      InflightRegistration registration = inflight_insert(request.partition, request.address);
      if (auto* leader = std::get_if<InflightGuard>(&registration)) {
        guard = std::move(*leader);
        break;
      }
      co_await std::get<std::shared_ptr<InflightWrite>>(registration)->wait();
      ResolvedAddress after = co_await lookup_fragment(request.store, request.partition, request.address);
      if (held_after_wait(after, request)) {
        count_deduplicated(request);
        bool remote = after.match == MatchKind::MatchFull && after.sticky;
        co_return result_of(request, after.local_payload, remote, true, false);
      }
    }
  }
  auto outcome = co_await put_fragment(put_request(request, first, std::move(guard)));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return result_of(request, outcome->stored_local, outcome->stored_remote, deduplicated,
                      outcome->key_bound_remotely);
}

// The background put of the first writer. A remote that could not be reached is reported to
// the tracker: the caller cannot learn it from the answer it already got.
base::Task<Result<void, StorageError>> put_in_background(PutRequest request) {
  Address address = request.address;
  bool with_session = request.session != nullptr;
  auto outcome = co_await put_fragment(std::move(request));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  if (with_session && outcome->upload_error) {
    co_return error_set::forward<StorageError>(
        Result<void, StorageError>(std::unexpect, std::move(*outcome->upload_error)),
        fmt::format("fragment {} was stored locally but not uploaded", address_text(address)));
  }
  co_return Result<void, StorageError>{};
}

// A writer that found another writer of the same fragment running: waits for its outcome and,
// when the fragment is not held after all, writes it itself.
base::Task<Result<void, StorageError>> follow_leader_write(std::shared_ptr<InflightWrite> leader,
                                                           StoreFragmentRequest request) {
  for (;;) {
    co_await leader->wait();
    ResolvedAddress after = co_await lookup_fragment(request.store, request.partition, request.address);
    if (after.match == MatchKind::MatchFull && (after.local_payload || after.sticky)) {
      co_return Result<void, StorageError>{};
    }
    InflightRegistration registration = inflight_insert(request.partition, request.address);
    if (auto* next = std::get_if<std::shared_ptr<InflightWrite>>(&registration)) {
      leader = *next;
      continue;
    }
    Address address = request.address;
    auto written =
        co_await put_in_background(put_request(request, after, std::move(std::get<InflightGuard>(registration))));
    if (written) co_return written;
    co_return error_set::forward<StorageError>(std::move(written),
                                               fmt::format("leader upload failed for {}", address_text(address)));
  }
}

void report_stored(const StoreFragmentRequest& request, const WriteResult& result) {
  if (!request.tracker || !request.tracker->listener()) return;
  Fragment reported = request.header;
  if (result.stored_remote) reported.flags |= fragment_flags::kRemoteDurable;
  if (result.stored_local) reported.flags |= fragment_flags::kHeldLocally;
  request.tracker->listener()->on_fragment_write(reported, result.deduplicated);
}

base::Task<Result<WriteResult, StorageError>> store_routed(StoreFragmentRequest& request) {
  if (!request.tracker || request.resolve_key) {
    ResolvedAddress first = co_await lookup_fragment(request.store, request.partition, request.address);
    if (present(first, request)) {
      count_deduplicated(request);
      co_return result_of(request, first.local_payload, first.sticky, true, false);
    }
    co_return co_await write_foreground(std::move(request), first);
  }

  InflightRegistration registration = inflight_insert(request.partition, request.address);
  if (auto* leader = std::get_if<std::shared_ptr<InflightWrite>>(&registration)) {
    count_deduplicated(request);
    WriteResult result = result_of(request, false, false, true, false);
    // The follower keeps the payload and its permit, to write the fragment itself should the
    // leader fail; it holds the tracker's shared state only, never a tracker handle.
    std::shared_ptr<WriteTracker> tracker = std::move(request.tracker);
    spawn_tracked(*tracker, follow_leader_write(*leader, std::move(request)));
    co_return result;
  }
  InflightGuard guard = std::move(std::get<InflightGuard>(registration));
  ResolvedAddress first = co_await lookup_fragment(request.store, request.partition, request.address);
  if (present(first, request)) {
    guard.finish();
    count_deduplicated(request);
    co_return result_of(request, first.local_payload, first.sticky, true, false);
  }
  WriteResult result = result_of(request, false, false, first.match != MatchKind::MatchNone, false);
  spawn_tracked(*request.tracker, put_in_background(put_request(request, first, std::move(guard))));
  co_return result;
}

}  // namespace

base::Task<Result<ResolvedAddress, StoreError>> get_immutable(ImmutableStoreHandle store, Partition partition,
                                                            Address address) {
  ResolvedAddress slot;
  auto resolved = co_await store->resolve(partition, std::span<const Address>(&address, 1),
                                          std::span<ResolvedAddress>(&slot, 1));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  co_return slot;
}

base::Task<ResolvedAddress> lookup_fragment(ImmutableStoreHandle store, Partition partition, Address address) {
  auto answer = co_await get_immutable(std::move(store), partition, address);
  co_return answer ? *answer : ResolvedAddress{};
}

base::Task<Result<WriteResult, StorageError>> store_fragment(StoreFragmentRequest request) {
  if (is_zero_hash(request.address.hash) || request.payload.empty() || request.header.size_payload == 0) {
    co_return std::unexpected(
        error_set::internal_error_from_text<StorageError>("zero size or zero hash buffers can not be stored"));
  }
  if (request.header.size_payload > FRAGMENT_SIZE_THRESHOLD) {
    co_return std::unexpected(error_set::make_error<StorageError>(error_set::Oversized{
        fmt::format("fragment size_payload {} exceeds FRAGMENT_SIZE_THRESHOLD {} on store_fragment",
                    request.header.size_payload, FRAGMENT_SIZE_THRESHOLD)}));
  }
  if (request.payload.size() != request.header.size_payload) {
    co_return std::unexpected(error_set::new_internal_error<StorageError>(
        fmt::format("store_fragment buffer length mismatch: buffer {} vs size_payload {}", request.payload.size(),
                    request.header.size_payload)));
  }
  if (request.counts) {
    request.counts->add(Counter::fragmentsProduced);
    request.counts->add(Counter::fragmentContentBytes, content_bytes(request.header));
  }
  // Kept apart from the request, whose payload and permit move into the write.
  StoreFragmentRequest reporting{Bytes(), request.address, request.header, request.tracker};
  auto result = co_await store_routed(request);
  if (result) report_stored(reporting, *result);
  co_return result;
}

}  // namespace murv::storage
