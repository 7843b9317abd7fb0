#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/remote_pass.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;
using base::LogLevel;

class ReadFetch : public testing::Test {
 protected:
  void SetUp() override { set_fetch_backoff(base::Backoff{0, 0, 0, 60, 0}); }
  void TearDown() override { set_fetch_backoff(base::kFragmentTransferBackoff); }

  ReadResult<FetchedFragment> fetch(ReadOptions options, Address address, ReadSessionHandle session = nullptr) {
    return run(get_fragment(options, local.store, local.partition, address, std::move(session)));
  }

  // A fragment whose stored bytes no longer match its address.
  Address put_corrupt(TreeBuilder& builder, std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> damaged(content.begin(), content.end());
    damaged[damaged.size() / 3] ^= 1;
    Fragment header{0, static_cast<std::uint32_t>(damaged.size()), damaged.size()};
    return builder.put(header, Bytes::copy_of(damaged), blake3_hash(content));
  }

  TreeBuilder local;
  std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
  ReadOptions all{.decompress = 1, .verify = 1, .local_first = 1, .read_remote = 1};
};

TEST_F(ReadFetch, ZeroHashNeedsNothing) {
  auto fetched = fetch(ReadOptions{}, Address{Hash{}, test_context()});
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->header, Fragment{});
  EXPECT_TRUE(fetched->payload.empty());
}

TEST_F(ReadFetch, LocalHitNeverAsksTheServer) {
  auto content = sample_content(50000);
  Address address = local.leaf(content);
  auto fetched = fetch(all, address, session);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_TRUE(same(fetched->payload.span(), content));
  EXPECT_EQ(session->gets, 0);
}

TEST_F(ReadFetch, WithoutAServerWhatFailedLocallyIsReported) {
  auto content = sample_content(3000);
  Address absent{blake3_hash(sample_content(10, 9)), test_context()};
  Address corrupt = put_corrupt(local, content);
  auto scripted = std::make_shared<ScriptedStore>(local.store);
  local.store = scripted;
  LogCapture logs;

  struct Case {
    const char* name;
    Address address;
    ReadOptions options;
    std::function<void()> arrange;
    std::string message_start;
  };
  ReadOptions no_remote = all;
  no_remote.read_remote = 0;
  const Case cases[] = {
      {"absent, remote off", absent, no_remote, [] {}, "Address not found: "},
      {"absent, no session", absent, all, [] {}, "Address not found: "},
      {"corrupt copy, no session", corrupt, all, [] {}, "fragment hash mismatch, got "},
      {"store failure, no session", absent, all,
       [&] { scripted->get_failures.push_back(error_set::make_error<StoreError>(error_set::NotFound{})); },
       "store get failed"},
      {"store overloaded, no session", absent, all,
       [&] {
         for (int i = 0; i < 61; ++i) {
           scripted->get_failures.push_back(error_set::make_error<StoreError>(error_set::SlowDown{}));
         }
       },
       "Store overloaded, slow down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto fetched = fetch(c.options, c.address);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message().rfind(c.message_start, 0), 0u) << fetched.error().message();
    scripted->get_failures.clear();
  }
  // The corrupt copy shows in the debug log; absence logs nothing.
  EXPECT_EQ(logs.at(LogLevel::Debug).size(), 1u);
}

TEST_F(ReadFetch, CorruptLocalCopyIsHealedFromTheServer) {
  auto content = sample_content(40000);
  // A local copy that no longer decompresses.
  std::vector<std::uint8_t> garbage(3000, 0x5A);
  Fragment zstd{fragment_flags::kZstd, 3000, content.size()};
  Address address = local.put(zstd, Bytes::copy_of(garbage), blake3_hash(content));
  session->server.leaf(content, false);
  ReadOptions unchecked = all;
  unchecked.verify = 0;  // a copy that replaces a corrupt one is checked anyway
  session->corrupt = {address.hash};
  session->heals = false;
  auto refused = fetch(unchecked, address, session);
  ASSERT_FALSE(refused) << "a damaged server copy passed unchecked";
  EXPECT_EQ(refused.error().message().rfind("fragment hash mismatch", 0), 0u) << refused.error().message();

  session->corrupt.clear();
  auto fetched = fetch(unchecked, address, session);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_TRUE(same(fetched->payload.span(), content));
  // The good copy replaced the damaged one.
  auto again = fetch(all, address);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(same(again->payload.span(), content));
}

// A store that checks its own payloads reports a damaged one as a failure: the server's copy
// then replaces it, checked even when the caller did not ask for checks.
TEST_F(ReadFetch, UnreadableLocalCopyIsReplacedFromTheServer) {
  auto content = sample_content(12000, 5);
  Address address = local.leaf(content);
  session->server.leaf(content);
  auto scripted = std::make_shared<ScriptedStore>(local.store);
  local.store = scripted;
  ReadOptions unchecked = all;
  unchecked.verify = 0;
  for (bool server_damaged : {true, false}) {
    SCOPED_TRACE(server_damaged ? "server copy damaged" : "server copy sound");
    session->corrupt.clear();
    if (server_damaged) session->corrupt = {address.hash};
    session->heals = false;
    scripted->get_failures.push_back(
        error_set::internal_error_from_text<StoreError>("hash mismatch: expected a, got b"));
    scripted->puts = 0;
    auto fetched = fetch(unchecked, address, session);
    EXPECT_EQ(static_cast<bool>(fetched), !server_damaged);
    if (fetched) {
      EXPECT_TRUE(same(fetched->payload.span(), content));
      EXPECT_EQ(scripted->puts.load(), 1);
      EXPECT_TRUE(scripted->last_put_forced.load());
    }
  }
}

TEST_F(ReadFetch, ServerCopiesAreMarkedAndKeptAsAsked) {
  auto content = sample_content(20000);
  Address address = session->server.leaf(content);
  struct Case {
    const char* name;
    bool cache_remote;
    bool kept;
  };
  for (const Case& c : {Case{"cache off", false, false}, Case{"cache on", true, true}}) {
    SCOPED_TRACE(c.name);
    ReadOptions options = all;
    options.cache_remote = c.cache_remote;
    auto fetched = fetch(options, address, session);
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_TRUE(fetched->header.flags & FRAGMENT_FLAG_REMOTE);
    auto stored = run(local.store->get(local.partition, address));
    EXPECT_EQ(static_cast<bool>(stored), c.kept);
    if (stored) {
      EXPECT_TRUE(stored->header.flags & FRAGMENT_FLAG_REMOTE);
    }
  }
}

TEST_F(ReadFetch, EngineObjectsAreKeptEvenWithoutCaching) {
  auto content = sample_content(1000);
  Fragment header{fragment_flags::kLocalCache, 1000, 1000};
  Address address = session->server.put(header, Bytes::copy_of(content), blake3_hash(content));
  auto fetched = fetch(all, address, session);
  ASSERT_TRUE(fetched) << fetched.error().message();
  auto stored = run(local.store->get(local.partition, address));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->header.flags & (FRAGMENT_FLAG_REMOTE | fragment_flags::kLocalCache),
            FRAGMENT_FLAG_REMOTE | fragment_flags::kLocalCache);
}

TEST_F(ReadFetch, RemoteFailuresRetryAsTheirKindSays) {
  auto content = sample_content(500);
  Address address = session->server.leaf(content);
  using error_set::make_error;
  using error_set::RemoteError;
  struct Case {
    const char* name;
    std::vector<RemoteError> failures;
    bool succeeds;
    int gets;
    int resets;
    std::string message_start;
  };
  std::vector<RemoteError> slow(60, make_error<RemoteError>(error_set::SlowDown{}));
  std::vector<RemoteError> slower(61, make_error<RemoteError>(error_set::SlowDown{}));
  std::vector<RemoteError> refused(6, make_error<RemoteError>(error_set::NotAuthorized{}));
  std::vector<RemoteError> refused_five(5, make_error<RemoteError>(error_set::NotAuthorized{}));
  const Case cases[] = {
      {"60 slow downs then the fragment", slow, true, 61, 0, ""},
      {"slow down forever", slower, false, 61, 0, "Store overloaded, slow down"},
      {"five lost connections then the fragment", refused_five, true, 6, 5, ""},
      {"lost connection forever", refused, false, 6, 5, "Not authorized"},
      {"disconnected", {make_error<RemoteError>(error_set::Disconnected{})}, false, 1, 0, ""},
      {"not found", {make_error<RemoteError>(error_set::NotFound{})}, false, 1, 0, "Address not found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->failures.assign(c.failures.begin(), c.failures.end());
    session->gets = 0;
    session->resets = 0;
    ReadOptions remote_only = all;
    remote_only.local_first = 0;
    auto fetched = fetch(remote_only, address, session);
    EXPECT_EQ(static_cast<bool>(fetched), c.succeeds);
    EXPECT_EQ(session->gets, c.gets);
    EXPECT_EQ(session->resets, c.resets);
    if (!fetched && !c.message_start.empty()) {
      EXPECT_NE(fetched.error().message().find(c.message_start), std::string::npos) << fetched.error().message();
    }
  }
  EXPECT_EQ(fragments_in_flight().load(), 0u);
}

// A fetch abandoned while the server is being asked no longer counts as one in flight.
TEST_F(ReadFetch, AbandonedFetchIsNoLongerCounted) {
  Address address = session->server.leaf(sample_content(500));
  session->before_get = []() -> base::Task<void> { co_await base::sleep_for(std::chrono::seconds(30)); };
  ReadOptions remote_only = all;
  remote_only.local_first = 0;
  const std::uint64_t before = fragments_in_flight().load();
  auto handle = base::spawn(get_fragment(remote_only, local.store, local.partition, address, session));
  for (int i = 0; i < 2000 && fragments_in_flight().load() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(fragments_in_flight().load(), before + 1);
  handle.abort();
  auto outcome = run(handle.join());
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(fragments_in_flight().load(), before);
}

TEST_F(ReadFetch, CorruptServerCopyIsHealedOnce) {
  auto content = sample_content(30000);
  Address address = session->server.leaf(content, false);
  ReadOptions remote_only = all;
  remote_only.local_first = 0;

  struct Case {
    const char* name;
    bool heals;
    bool repairs;
    bool verify_fails;
    bool succeeds;
    std::size_t warns, debugs, errors;
    const char* error_text;
  };
  const Case cases[] = {
      {"healed", true, true, false, true, 1, 1, 0, nullptr},
      {"not healed", false, false, false, false, 1, 0, 1, "Server did not heal fragment "},
      {"verify fails", true, true, true, false, 1, 0, 1, "Server did not heal fragment "},
      {"still corrupt after the heal", true, false, false, false, 1, 1, 1, "still corrupt after heal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    session->corrupt = {address.hash};
    session->heals = c.heals;
    session->repairs = c.repairs;
    session->verify_fails = c.verify_fails;
    session->verifies = 0;
    auto fetched = fetch(remote_only, address, session);
    EXPECT_EQ(static_cast<bool>(fetched), c.succeeds);
    EXPECT_EQ(session->verifies, 1);
    EXPECT_EQ(logs.at(LogLevel::Warn).size(), c.warns);
    EXPECT_EQ(logs.at(LogLevel::Debug).size(), c.debugs);
    auto errors = logs.at(LogLevel::Error);
    ASSERT_EQ(errors.size(), c.errors);
    if (c.error_text) {
      EXPECT_NE(errors[0].find(c.error_text), std::string::npos) << errors[0];
    }
    if (fetched) {
      EXPECT_TRUE(same(fetched->payload.span(), content));
    } else {
      EXPECT_EQ(fetched.error().message().rfind("fragment hash mismatch", 0), 0u) << fetched.error().message();
    }
  }
}

TEST_F(ReadFetch, RefusedCompressionIsNotFetchedElsewhere) {
  auto content = sample_content(100);
  Fragment quenz{fragment_flags::kQuenz, 100, 100};
  Address address = local.put(quenz, Bytes::copy_of(content), blake3_hash(content));
  session->server.leaf(content);
  auto fetched = fetch(all, address, session);
  ASSERT_FALSE(fetched);
  EXPECT_TRUE(fetched.error().holds<error_set::NotSupported>());
  EXPECT_EQ(session->gets, 0);
  // Asked for the stored form, the bytes come back as they are.
  auto stored = fetch(ReadOptions{.local_first = 1}, address);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->header, quenz);
}

TEST_F(ReadFetch, LocalStoreAnswersMapToTheReadErrors) {
  auto scripted = std::make_shared<ScriptedStore>(local.store);
  Address address = local.leaf(sample_content(100));
  using error_set::make_error;
  struct Case {
    const char* name;
    std::vector<StoreError> failures;
    bool succeeds;
    std::string message_start;
    bool internal;
  };
  Hash h = address.hash;
  const Case cases[] = {
      {"payload missing", {make_error<StoreError>(error_set::PayloadNotFound{h})}, false, "Address not found: ", false},
      {"store's NotFound", {make_error<StoreError>(error_set::NotFound{})}, false, "store get failed", true},
      {"store's Oversized", {make_error<StoreError>(error_set::Oversized{"x"})}, false, "store get failed", true},
      {"60 slow downs then the entry", std::vector<StoreError>(60, make_error<StoreError>(error_set::SlowDown{})), true,
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted->get_failures.assign(c.failures.begin(), c.failures.end());
    auto got = run(get_with_retry(scripted, local.partition, address));
    ASSERT_EQ(static_cast<bool>(got), c.succeeds);
    if (!got) {
      EXPECT_EQ(got.error().message().rfind(c.message_start, 0), 0u) << got.error().message();
      EXPECT_EQ(got.error().is_internal(), c.internal);
    }
  }
}

}  // namespace
}  // namespace murv::storage
