#include <gtest/gtest.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"
#include "murv-storage/src/fragment/put_fragment.hpp"
#include "murv-storage/src/fragment/store_fragment.hpp"
#include "murv-storage/src/fragment/write_tracker.hpp"
#include "murv-storage/tests/write_test_support.hpp"

namespace murv::storage {
namespace {

using namespace test_support;
using Counter = FragmentWriteCounts::Counter;

// Retries of SlowDown without the waits, so a test of 61 attempts takes no time.
class NoWaits : public ::testing::Environment {
 public:
  void SetUp() override { set_write_retry_backoff(base::Backoff{0, 0, 0, 60, 0}); }
};
const auto* const kNoWaits = ::testing::AddGlobalTestEnvironment(new NoWaits);

struct Payload {
  Bytes bytes;
  Address address;
  Fragment header;
};

Payload payload_of(std::size_t size, std::uint64_t seed, Context context = {}, std::uint32_t flags = 0) {
  auto content = random_bytes(size, seed);
  return Payload{bytes_of(content), Address{blake3_hash(content), context},
                 Fragment{flags, static_cast<std::uint32_t>(size), size}};
}

StoreFragmentRequest request_for(const Payload& p, const WriteTarget& target, bool local_cache = false) {
  StoreFragmentRequest request;
  request.payload = p.bytes;
  request.address = p.address;
  request.header = p.header;
  request.tracker = target.tracker;
  request.counts = target.counts;
  request.partition = target.partition;
  request.store = target.store;
  request.session = target.session;
  request.local_cache = local_cache;
  return request;
}

StoreError internal_store_error(std::string_view text) {
  return error_set::internal_error_from_text<StoreError>(text);
}

struct RefusalCase {
  const char* name;
  std::size_t payload_size;
  Fragment header;
  bool zero_hash;
  const char* message;
};

TEST(StoreFragment, RefusesMalformedInputBeforeTouchingTheStore) {
  const RefusalCase cases[] = {
      {"zero hash", 10, Fragment{0, 10, 10}, true, "zero size or zero hash buffers can not be stored"},
      {"empty payload claiming 10 bytes", 0, Fragment{0, 10, 10}, false,
       "zero size or zero hash buffers can not be stored"},
      {"size_payload 0", 10, Fragment{0, 0, 10}, false, "zero size or zero hash buffers can not be stored"},
      {"over the threshold, even a list", 262'145, Fragment{1, 262'145, 262'145}, false,
       "Oversized: fragment size_payload 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144 on store_fragment"},
      {"length mismatch", 100, Fragment{0, 99, 99}, false,
       "store_fragment buffer length mismatch: buffer 100 vs size_payload 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<InstrumentedStore>();
    WriteTarget target = target_of(store);
    Payload p = payload_of(c.payload_size, 1);
    p.header = c.header;
    if (c.zero_hash) p.address.hash = Hash{};
    auto result = run(store_fragment(request_for(p, target)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(store->resolve_calls.load(), 0);
    EXPECT_EQ(target.counts->get(Counter::fragmentsProduced), 0u);
  }
  auto store = std::make_shared<InstrumentedStore>();
  Payload full = payload_of(262'144, 2);
  EXPECT_TRUE(run(store_fragment(request_for(full, target_of(store)))));
}

TEST(StoreFragment, SecondStoreOfAnAddressIsDeduplicated) {
  auto store = std::make_shared<InstrumentedStore>();
  WriteTarget target = target_of(store);
  Payload p = payload_of(5000, 3);
  auto first = run(store_fragment(request_for(p, target)));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->deduplicated);
  EXPECT_TRUE(first->stored_local);
  auto second = run(store_fragment(request_for(p, target)));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->deduplicated);
  EXPECT_TRUE(second->stored_local);
  EXPECT_EQ(store->put_calls.load(), 1);
  EXPECT_EQ(target.counts->get(Counter::fragmentsDeduplicated), 1u);
  EXPECT_EQ(target.counts->get(Counter::deduplicatedContentBytes), 5000u);
  EXPECT_EQ(target.counts->get(Counter::localOnlyWrites), 1u);
}

TEST(StoreFragment, ListContentIsNotCountedAsBytes) {
  auto store = std::make_shared<InstrumentedStore>();
  WriteTarget target = target_of(store);
  Payload list = payload_of(400, 4, {}, fragment_flags::kFragmentList);
  list.header.size_content = 10'000'000;
  ASSERT_TRUE(run(store_fragment(request_for(list, target))));
  ASSERT_TRUE(run(store_fragment(request_for(list, target))));
  EXPECT_EQ(target.counts->get(Counter::fragmentsProduced), 2u);
  EXPECT_EQ(target.counts->get(Counter::fragmentContentBytes), 0u);
  EXPECT_EQ(target.counts->get(Counter::fragmentsDeduplicated), 1u);
  EXPECT_EQ(target.counts->get(Counter::deduplicatedContentBytes), 0u);
  EXPECT_EQ(target.counts->get(Counter::processedContentBytes), 0u);
}

TEST(StoreFragment, LocalCacheWritesAPayloadTheStoreLacks) {
  auto store = std::make_shared<InstrumentedStore>();
  WriteTarget target = target_of(store);
  Payload p = payload_of(3000, 5);
  // The index knows the fragment, but only its record: the payload lives on the remote.
  Fragment registered = p.header;
  registered.flags |= FLAG_STICKY;
  ASSERT_TRUE(run(store->inner()->put(target.partition, p.address, registered, std::nullopt, false)));

  auto without = run(store_fragment(request_for(p, target, false)));
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->deduplicated);
  EXPECT_EQ(store->put_calls.load(), 0);

  auto with = run(store_fragment(request_for(p, target, true)));
  ASSERT_TRUE(with);
  EXPECT_TRUE(with->stored_local);
  EXPECT_EQ(store->put_calls.load(), 1);
  auto held = run(store->get(target.partition, p.address));
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_NE(held->header.flags & FLAG_STICKY, 0u);
}

TEST(StoreFragment, AFailedLookupIsTreatedAsNothingHeld) {
  auto store = std::make_shared<InstrumentedStore>();
  store->fail_resolve = true;
  WriteTarget target = target_of(store);
  auto result = run(store_fragment(request_for(payload_of(100, 6), target)));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->deduplicated);
  EXPECT_EQ(store->put_calls.load(), 1);
}

TEST(StoreFragment, WithASessionAFragmentNotYetRemoteIsUploaded) {
  auto store = std::make_shared<InstrumentedStore>();
  auto session = std::make_shared<FakeSession>(partition_of(7));
  WriteTarget target = target_of(store);
  Payload p = payload_of(20'000, 7);
  ASSERT_TRUE(run(store_fragment(request_for(p, target))));  // local only

  target.session = session;
  auto uploaded = run(store_fragment(request_for(p, target)));
  ASSERT_TRUE(uploaded);
  EXPECT_TRUE(uploaded->stored_remote);
  EXPECT_TRUE(uploaded->stored_local);
  EXPECT_TRUE(uploaded->deduplicated);
  EXPECT_EQ(session->put_calls, 1);
  auto resolved = run(get_immutable(store, target.partition, p.address));
  ASSERT_TRUE(resolved);
  EXPECT_TRUE(resolved->sticky);

  // Now held on both sides: nothing more to do.
  auto again = run(store_fragment(request_for(p, target)));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->stored_remote);
  EXPECT_EQ(session->put_calls, 1);
}

TEST(StoreFragment, ConcurrentWritersOfOneFragmentLeaveTheWriteToTheFirst) {
  auto store = std::make_shared<InstrumentedStore>();
  store->put_delay = std::chrono::milliseconds(30);
  auto session = std::make_shared<FakeSession>(partition_of(7));
  WriteTarget target = target_of(store);
  target.session = session;
  Payload p = payload_of(50'000, 8);
  auto both = [&]() -> base::Task<std::vector<error_set::Result<WriteResult, StorageError>>> {
    base::JoinSet<error_set::Result<WriteResult, StorageError>> set;
    for (int i = 0; i < 4; ++i) set.spawn(store_fragment(request_for(p, target)));
    std::vector<error_set::Result<WriteResult, StorageError>> results;
    while (auto done = co_await set.join_next()) results.push_back(base::unwrap_join(std::move(*done)));
    co_return results;
  };
  auto results = run(both());
  int deduplicated = 0;
  for (auto& r : results) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->stored_local);
    EXPECT_TRUE(r->stored_remote);
    deduplicated += r->deduplicated;
  }
  EXPECT_EQ(deduplicated, 3);
  EXPECT_EQ(session->put_calls, 1);
  EXPECT_EQ(store->put_calls.load(), 1);
}

TEST(StoreFragment, AWaitingWriterWritesItselfWhenTheFirstWriteFails) {
  auto store = std::make_shared<InstrumentedStore>();
  store->put_delay = std::chrono::milliseconds(30);
  std::atomic<int> failures_left{1};
  store->fail_put = [&](const Address&, const std::optional<Bytes>&) -> std::optional<StoreError> {
    if (failures_left.fetch_sub(1) > 0) return internal_store_error("disk on fire");
    return std::nullopt;
  };
  auto session = std::make_shared<FakeSession>(partition_of(7));
  WriteTarget target = target_of(store);
  target.session = session;
  Payload p = payload_of(50'000, 9);
  auto both = [&]() -> base::Task<std::vector<error_set::Result<WriteResult, StorageError>>> {
    base::JoinSet<error_set::Result<WriteResult, StorageError>> set;
    set.spawn(store_fragment(request_for(p, target)));
    co_await base::sleep_for(std::chrono::milliseconds(5));
    set.spawn(store_fragment(request_for(p, target)));
    std::vector<error_set::Result<WriteResult, StorageError>> results;
    while (auto done = co_await set.join_next()) results.push_back(base::unwrap_join(std::move(*done)));
    co_return results;
  };
  auto results = run(both());
  ASSERT_EQ(results.size(), 2u);
  int failed = !results[0] + !results[1];
  EXPECT_EQ(failed, 1);
  for (auto& r : results) {
    if (r) {
      EXPECT_TRUE(r->stored_local);
    } else {
      EXPECT_EQ(r.error().message(), "store put failed: disk on fire");
    }
  }
  EXPECT_EQ(store->put_calls.load(), 2);
  EXPECT_TRUE(run(store->get(target.partition, p.address)));
}

// Records the fragmentWrite reports of a tracker.
struct RecordingListener : FragmentWriteListener {
  std::mutex mutex;
  std::vector<std::pair<Fragment, bool>> reports;
  void on_fragment_write(const Fragment& header, bool deduplicated) override {
    std::lock_guard lock(mutex);
    reports.emplace_back(header, deduplicated);
  }
};

TEST(StoreFragment, WithATrackerWritesRunInTheBackground) {
  auto store = std::make_shared<InstrumentedStore>();
  // The background put is held until both calls have returned, however slow the machine.
  store->put_gate = std::make_shared<InflightWrite>();
  auto listener = std::make_shared<RecordingListener>();
  WriteTarget target = target_of(store);
  target.tracker = new_write_tracker(listener);
  Payload p = payload_of(40'000, 10);

  auto first = run(store_fragment(request_for(p, target)));
  auto second = run(store_fragment(request_for(p, target)));
  store->put_gate->fire();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_FALSE(first->stored_local || first->stored_remote || first->deduplicated);
  EXPECT_TRUE(second->deduplicated);
  EXPECT_FALSE(second->stored_local);

  auto tracker = std::move(target.tracker);
  ASSERT_TRUE(run(await_all(std::move(tracker))));
  EXPECT_EQ(store->put_calls.load(), 1);
  EXPECT_TRUE(run(store->get(target.partition, p.address)));
  ASSERT_EQ(listener->reports.size(), 2u);
  // Reported when handed over: neither held-locally nor remote-durable bit yet.
  EXPECT_EQ(listener->reports[0].first, p.header);
  EXPECT_FALSE(listener->reports[0].second);
  EXPECT_TRUE(listener->reports[1].second);
}

TEST(StoreFragment, BackgroundFailuresReachAwaitAll) {
  struct Case {
    const char* name;
    int store_failures;  // puts that fail before the store recovers
    bool held_after;     // the waiting writer wrote the fragment itself
  };
  const Case cases[] = {
      {"leader fails, the waiting writer stores it", 1, true},
      {"both fail", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<InstrumentedStore>();
    store->put_delay = std::chrono::milliseconds(20);
    std::atomic<int> failures_left{c.store_failures};
    store->fail_put = [&](const Address&, const std::optional<Bytes>&) -> std::optional<StoreError> {
      if (failures_left.fetch_sub(1) > 0) return internal_store_error("disk on fire");
      return std::nullopt;
    };
    WriteTarget target = target_of(store);
    target.tracker = new_write_tracker();
    Payload p = payload_of(40'000, 11);
    ASSERT_TRUE(run(store_fragment(request_for(p, target))));
    ASSERT_TRUE(run(store_fragment(request_for(p, target))));
    auto tracker = std::move(target.tracker);
    auto done = run(await_all(std::move(tracker)));
    // A background write that failed is reported even when the other writer recovered.
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "store put failed: disk on fire");
    EXPECT_EQ(store->put_calls.load(), 2);
    EXPECT_EQ(run(store->get(target.partition, p.address)).has_value(), c.held_after);
  }
}

TEST(StoreFragment, WithATrackerAFailedUploadReachesAwaitAll) {
  auto store = std::make_shared<InstrumentedStore>();
  auto session = std::make_shared<FakeSession>(partition_of(7));
  session->fail_put = [] { return std::optional(error_set::make_error<RemoteError>(error_set::Maintenance{})); };
  WriteTarget target = target_of(store);
  target.session = session;
  target.tracker = new_write_tracker();
  Payload p = payload_of(40'000, 17);
  auto handed_over = run(store_fragment(request_for(p, target)));
  ASSERT_TRUE(handed_over);
  auto tracker = std::move(target.tracker);
  auto done = run(await_all(std::move(tracker)));
  // The commit that waits learns that the remote lacks the fragment; the local copy stays.
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().holds<error_set::NotConnected>()) << done.error().message();
  ASSERT_FALSE(done.error().trace().locations.empty());
  EXPECT_EQ(done.error().trace().locations.back().context.view(),
            fmt::format("fragment {} was stored locally but not uploaded", address_text(p.address)));
  auto held = run(store->get(target.partition, p.address));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->header.flags & fragment_flags::kRemoteDurable, 0u);
  EXPECT_EQ(target.counts->get(Counter::remoteUploadFailed), 1u);
}

struct PutCase {
  const char* name;
  ResolvedAddress answer;
  bool session;
  bool local_cache;
  bool refuse_copy;
  bool seed_remote_source;  // the remote holds the source of a copy
  // Expected outcome.
  bool stored_local;
  bool stored_remote;
  bool payload_written;
  std::vector<Counter> counted;
  int uploads;
  int copies;
};

TEST(PutFragment, RoadsThroughRemoteAndLocalStore) {
  Partition other = partition_of(9);
  Context other_context = context_of(4);
  const PutCase cases[] = {
      {"no session, nothing known", {}, false, false, false, false, true, false, true,
       {Counter::dataFragments, Counter::localOnlyWrites, Counter::localWrites, Counter::localPayloadWrites}, 0, 0},
      {"no session, durable hint trusted", {MatchKind::MatchFull, {}, {}, false, true}, false, false, false, false,
       false, true, false, {Counter::noPayloadFragments, Counter::localOnlyWrites, Counter::localMetadataWrites}, 0,
       0},
      {"durable, keep no payload", {MatchKind::MatchFull, {}, {}, true, true}, true, false, false, false, true, true,
       false, {Counter::noPayloadFragments, Counter::remoteAlreadyDurable, Counter::localMetadataWrites}, 0, 0},
      {"durable, keep the payload", {MatchKind::MatchFull, {}, {}, false, true}, true, true, false, false, true, true,
       true, {Counter::dataFragments, Counter::remoteAlreadyDurable, Counter::localPayloadWrites}, 0, 0},
      {"same hash elsewhere on the remote: copied", {MatchKind::MatchPartition, other, other_context, false, true},
       true, false, false, true, false, true, false,
       {Counter::remoteWrites, Counter::remoteCopyWrites, Counter::localMetadataWrites}, 0, 1},
      {"copy refused: uploaded", {MatchKind::MatchHash, other, other_context, false, true}, true, false, true, true,
       true, true, true, {Counter::remoteWrites, Counter::remotePutWrites, Counter::localPayloadWrites}, 1, 1},
      {"same hash in the zero partition: no copy", {MatchKind::MatchHash, {}, other_context, false, true}, true, false,
       false, true, true, true, true, {Counter::remotePutWrites}, 1, 0},
      {"not durable anywhere: uploaded", {}, true, false, false, false, true, true, true,
       {Counter::remoteWrites, Counter::remotePutWrites, Counter::dataFragments}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<InstrumentedStore>();
    auto session = std::make_shared<FakeSession>(partition_of(7));
    session->refuse_copy = c.refuse_copy;
    Payload p = payload_of(30'000, 12, context_of(2));
    if (c.seed_remote_source) session->held.insert({c.answer.partition, Address{p.address.hash, c.answer.context}});
    auto counts = std::make_shared<FragmentWriteCounts>();
    PutRequest request{c.answer, store, counts, p.header, c.session ? session : nullptr, p.address, partition_of(7),
                       p.bytes, std::nullopt, c.local_cache};
    auto outcome = run(put_fragment(std::move(request)));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->stored_local, c.stored_local);
    EXPECT_EQ(outcome->stored_remote, c.stored_remote);
    EXPECT_FALSE(outcome->upload_error);
    for (Counter counter : c.counted) EXPECT_EQ(counts->get(counter), 1u) << FragmentWriteCounts::kNames[counter];
    EXPECT_EQ(counts->get(Counter::fragmentsProcessed), 1u);
    EXPECT_EQ(session->put_calls, c.uploads);
    EXPECT_EQ(session->copy_calls, c.copies);
    ASSERT_EQ(store->puts.size(), 1u);
    const Fragment& written = store->puts[0].second;
    EXPECT_EQ((written.flags & fragment_flags::kRemoteDurable) != 0, c.stored_remote);
    auto metadata = run(store->metadata(partition_of(7), p.address));
    ASSERT_TRUE(metadata);
    EXPECT_EQ((metadata->header.flags & FLAG_LOCAL_PAYLOAD) != 0, c.payload_written);
  }
}

TEST(PutFragment, AFailedUploadIsReportedAndTheFragmentKeptLocally) {
  const RemoteError errors[] = {error_set::make_error<RemoteError>(error_set::Maintenance{}),
                                error_set::make_error<RemoteError>(error_set::SlowDown{})};
  for (const auto& error : errors) {
    SCOPED_TRACE(error.message());
    auto store = std::make_shared<InstrumentedStore>();
    auto session = std::make_shared<FakeSession>(partition_of(7));
    int attempts = 0;
    session->fail_put = [&]() -> std::optional<RemoteError> {
      ++attempts;
      return error.holds<error_set::SlowDown>() ? error_set::make_error<RemoteError>(error_set::SlowDown{})
                                                : error_set::make_error<RemoteError>(error_set::Maintenance{});
    };
    Payload p = payload_of(30'000, 13);
    auto counts = std::make_shared<FragmentWriteCounts>();
    auto outcome = run(put_fragment(PutRequest{{}, store, counts, p.header, session, p.address, partition_of(7), p.bytes}));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->stored_local);
    EXPECT_FALSE(outcome->stored_remote);
    ASSERT_TRUE(outcome->upload_error);
    EXPECT_EQ(counts->get(Counter::remoteUploadFailed), 1u);
    EXPECT_EQ(store->puts[0].second.flags & fragment_flags::kRemoteDurable, 0u);
    EXPECT_EQ(attempts, error.holds<error_set::SlowDown>() ? 61 : 1);
    EXPECT_TRUE(outcome->upload_error->holds<error_set::SlowDown>() ||
                outcome->upload_error->holds<error_set::NotConnected>());
  }
}

TEST(PutFragment, LocalWriteFailures) {
  struct Case {
    const char* name;
    bool slow_down;
    int calls;
    const char* message;
  };
  const Case cases[] = {
      {"SlowDown on every put", true, 61, "Store overloaded, slow down"},
      {"another store error", false, 1, "store put failed: disk on fire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<InstrumentedStore>();
    store->fail_put = [&](const Address&, const std::optional<Bytes>&) -> std::optional<StoreError> {
      if (c.slow_down) return error_set::make_error<StoreError>(error_set::SlowDown{});
      return internal_store_error("disk on fire");
    };
    Payload p = payload_of(3000, 14);
    auto outcome = run(put_fragment(PutRequest{{}, store, nullptr, p.header, nullptr, p.address, partition_of(7), p.bytes}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), c.message);
    EXPECT_EQ(store->put_calls.load(), c.calls);
  }
}

TEST(PutFragment, AStoredCopyThatDoesNotHashToTheAddressIsReplaced) {
  auto store = std::make_shared<InstrumentedStore>();
  Payload p = payload_of(30'000, 15);
  Payload impostor = payload_of(30'000, 16);
  ASSERT_TRUE(run(store->inner()->put(partition_of(7), p.address, p.header, impostor.bytes, false)));
  ResolvedAddress answer{MatchKind::MatchFull, partition_of(7), {}, true, false};
  auto outcome =
      run(put_fragment(PutRequest{answer, store, nullptr, p.header, nullptr, p.address, partition_of(7), p.bytes}));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->stored_local);
  EXPECT_EQ(store->get_calls.load(), 1);
  ASSERT_EQ(store->puts.size(), 1u);
  EXPECT_EQ(store->puts[0].first, p.address);
  auto held = run(store->get(partition_of(7), p.address));
  ASSERT_TRUE(held);
  EXPECT_EQ(blake3_hash(held->payload.span()), p.address.hash);
}

TEST(StorageErrorFromTransport, MapsEachKind) {
  Address address{blake3_hash(std::vector<std::uint8_t>{1}), context_of(1)};
  struct Case {
    RemoteError error;
    std::size_t kind;  // variant index in the storage set
    std::string message;
  };
  const Case cases[] = {
      {error_set::make_error<RemoteError>(error_set::Disconnected{}), StorageError(error_set::make_error<StorageError>(error_set::Disconnected{})).index(), ""},
      {error_set::make_error<RemoteError>(error_set::SlowDown{}), StorageError(error_set::make_error<StorageError>(error_set::SlowDown{})).index(), ""},
      {error_set::make_error<RemoteError>(error_set::NotFound{}), StorageError(error_set::make_error<StorageError>(error_set::AddressNotFound{})).index(), ""},
      {error_set::make_error<RemoteError>(error_set::NoRemote{}), StorageError(error_set::make_error<StorageError>(error_set::AddressNotFound{})).index(), ""},
      {error_set::make_error<RemoteError>(error_set::Maintenance{}), StorageError(error_set::make_error<StorageError>(error_set::NotConnected{})).index(), "Not connected to remote: "},
      {error_set::make_error<RemoteError>(error_set::NotAuthorized{}), StorageError(error_set::make_error<StorageError>(error_set::NotConnected{})).index(), "Not connected to remote: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message());
    StorageError converted = storage_error_from_transport(c.error, address);
    EXPECT_EQ(converted.index(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(converted.message(), c.message + c.error.message());
    }
    if (auto* missing = converted.get_if<error_set::AddressNotFound>()) {
      EXPECT_EQ(missing->inner.address, address_bytes(address));
    }
    EXPECT_EQ(converted.trace().locations.size(), 1u);
  }
}

}  // namespace
}  // namespace murv::storage
