#include <gtest/gtest.h>

#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/resolved_fetch.hpp"
#include "murv-storage/src/read/storage_get_resolved_item.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;

Hash key_of(std::uint8_t b) {
  Hash key;
  key.fill(b);
  return key;
}

MutableValue value_of(const Hash& hash) {
  MutableValue value;
  std::copy(hash.begin(), hash.end(), value.begin());
  return value;
}

struct Events final : StorageGetEvents {
  std::vector<std::string> log;
  std::vector<std::uint8_t> data_bytes;
  void header(std::uint64_t, const AddressBytes& address, std::uint64_t size) override {
    log.push_back(fmt::format("h{} {}", size, address == AddressBytes{} ? "zero" : "set"));
  }
  void data(std::uint64_t, const AddressBytes&, std::uint64_t offset, Bytes bytes) override {
    log.push_back(fmt::format("d{}+{}", offset, bytes.size()));
    data_bytes.insert(data_bytes.end(), bytes.data(), bytes.data() + bytes.size());
  }
  void item_complete(std::uint64_t, const AddressBytes& address, const ReadResult<void>& result) override {
    log.push_back(result ? fmt::format("c ok {}", address == last_address ? "resolved" : "other")
                         : "c " + result.error().message());
  }
  AddressBytes last_address{};
};

class ReadResolved : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = run(open_mutable_store(std::nullopt));
    ASSERT_TRUE(opened);
    mutable_store = *opened;
  }

  void map_locally(const Hash& key, const Hash& hash) {
    ASSERT_TRUE(run(mutable_store->store(local.partition, key, value_of(hash), MutableKeyType::Resolve)));
  }

  ReadResult<ResolvedFragment> resolve(const Hash& key, ReadOptions options) {
    FetchContext context{options, local.store, local.partition, session};
    return run(get_resolved(context, mutable_store, key, test_context(), 0));
  }

  TreeBuilder local;
  std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
  MutableStoreHandle mutable_store;
  ReadOptions both{.decompress = 1, .verify = 1, .local_first = 1, .read_remote = 1};
};

TEST_F(ReadResolved, LocalMappingAndFragmentNeedNoServer) {
  auto content = sample_content(5000, 41);
  Address address = local.leaf(content);
  map_locally(key_of(1), address.hash);
  auto got = resolve(key_of(1), both);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(same(got->fragment.payload.span(), content));
  EXPECT_EQ(got->address, address);
  EXPECT_EQ(session->resolves, 0);
}

TEST_F(ReadResolved, UnusableLocalMappingsResolveRemotely) {
  auto content = sample_content(5000, 42);
  Address remote = session->server.leaf(content);
  session->resolves_to[key_of(2)] = remote.hash;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    ReadOptions options;
  };
  ReadOptions remote_first = both;
  remote_first.local_first = 0;
  Address stale = local.leaf(sample_content(10, 1));
  const Case cases[] = {
      {"no mapping", [] {}, both},
      {"a zero mapping", [&] { map_locally(key_of(2), Hash{}); }, both},
      {"a mapping to a fragment not held", [&] { map_locally(key_of(2), remote.hash); }, both},
      {"local store not to be read", [&] { map_locally(key_of(2), stale.hash); }, remote_first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    session->resolves = 0;
    auto got = resolve(key_of(2), c.options);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(same(got->fragment.payload.span(), content));
    EXPECT_EQ(session->resolves, 1);
  }
}

TEST_F(ReadResolved, CachingKeepsFragmentAndMappingOnlyWhenAsked) {
  auto content = sample_content(3000, 43);
  Address remote = session->server.leaf(content);
  session->resolves_to[key_of(3)] = remote.hash;
  ASSERT_TRUE(resolve(key_of(3), both));
  EXPECT_FALSE(run(local.store->get(local.partition, remote)));
  EXPECT_FALSE(run(mutable_store->load(local.partition, key_of(3), MutableKeyType::Resolve)));

  ReadOptions caching = both;
  caching.cache_remote = 1;
  ASSERT_TRUE(resolve(key_of(3), caching));
  session->resolves = 0;
  auto again = resolve(key_of(3), both);
  ASSERT_TRUE(again);
  EXPECT_EQ(session->resolves, 0);
  EXPECT_TRUE(again->fragment.header.flags & FRAGMENT_FLAG_REMOTE);
}

TEST_F(ReadResolved, RemoteAnswersThatAreNotContent) {
  session->resolves_to[key_of(4)] = Hash{};
  auto zero = resolve(key_of(4), both);
  ASSERT_FALSE(zero);
  Address named{key_of(4), test_context()};
  EXPECT_EQ(zero.error().message(), "Address not found: " + address_text(named));

  auto unknown = resolve(key_of(5), both);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().holds<error_set::AddressNotFound>());

  ReadOptions local_only = both;
  local_only.read_remote = 0;
  EXPECT_EQ(text_of(resolve(key_of(4), local_only)), "Address not found: " + address_text(named));
}

// Without a server to fall back on, a mapping to a damaged or unreadable local fragment is
// reported as what went wrong, not as a key that is not found.
TEST_F(ReadResolved, LocalFailuresWithoutAServerAreReportedAsSuch) {
  auto content = sample_content(4000, 47);
  const Hash hash = blake3_hash(content);
  auto damaged = content;
  damaged[7] ^= 1;
  local.put(Fragment{0, 4000, 4000}, Bytes::copy_of(damaged), hash);
  map_locally(key_of(9), hash);
  auto scripted = std::make_shared<ScriptedStore>(local.store);
  local.store = scripted;

  struct Case {
    const char* name;
    Hash key;
    std::function<void()> arrange;
    std::string message_start;
  };
  const Case cases[] = {
      {"a damaged local fragment", key_of(9), [] {}, "fragment hash mismatch, got "},
      {"a store that cannot read it", key_of(9),
       [&] { scripted->get_failures.push_back(error_set::make_error<StoreError>(error_set::NotFound{})); },
       "store get failed"},
      {"no mapping at all", key_of(10), [] {}, "Address not found: "},
  };
  ReadOptions local_only = both;
  local_only.read_remote = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto got = resolve(c.key, local_only);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message().rfind(c.message_start, 0), 0u) << got.error().message();
    scripted->get_failures.clear();
  }

  // With a server the damaged copy is only a miss: the key is resolved remotely.
  session->server.leaf(content);
  session->resolves_to[key_of(9)] = hash;
  auto healed = resolve(key_of(9), both);
  ASSERT_TRUE(healed) << healed.error().message();
  EXPECT_TRUE(same(healed->fragment.payload.span(), content));
}

TEST_F(ReadResolved, HealedFragmentIsResolvedAgain) {
  auto content = sample_content(8000, 44);
  Address remote = session->server.leaf(content, false);
  session->resolves_to[key_of(6)] = remote.hash;
  session->corrupt = {remote.hash};
  LogCapture logs;
  auto got = resolve(key_of(6), both);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(session->resolves, 2);
  EXPECT_EQ(session->verifies, 1);
  EXPECT_EQ(logs.at(base::LogLevel::Warn).size(), 1u);

  session->corrupt = {remote.hash};
  session->repairs = false;
  session->verifies = 0;
  auto still = resolve(key_of(6), both);
  ASSERT_FALSE(still);
  EXPECT_EQ(session->verifies, 1);
  auto errors = logs.at(base::LogLevel::Error);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("still corrupt after heal"), std::string::npos) << errors.back();
}

TEST_F(ReadResolved, ItemsAreCheckedAndDeliveredWithTheResolvedAddress) {
  auto content = sample_content(900000, 45);
  Address list = session->server.tree(content, 100000, 4);
  session->resolves_to[key_of(7)] = list.hash;
  Address small_leaf = session->server.leaf(sample_content(100, 46));
  session->resolves_to[key_of(8)] = small_leaf.hash;

  struct Case {
    const char* name;
    Partition partition;
    Hash key;
    bool streaming;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"default partition and zero key", Partition{}, Hash{}, false, {"c invalid arguments: item names the default partition"}},
      {"zero key", local.partition, Hash{}, false, {"c invalid arguments: item names the zero key"}},
      {"whole list", local.partition, key_of(7), false, {"h900000 set", "d0+900000", "c ok resolved"}},
      {"a single fragment streamed", local.partition, key_of(8), true, {"h100 set", "d0+100", "c ok resolved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MurvStorageGetResolvedItem item;
    item.id = 1;
    item.partition = c.partition;
    item.key = c.key;
    item.context = test_context();
    item.streaming = c.streaming;
    auto events = std::make_shared<Events>();
    events->last_address = address_bytes(Address{session->resolves_to[c.key], test_context()});
    [[maybe_unused]] auto result =
        run(read_storage_get_resolved_item(item, local.store, mutable_store, session, {}, events));
    EXPECT_EQ(events->log, c.log);
  }

  // Streamed, a list arrives in consecutive chunks adding up to its content.
  MurvStorageGetResolvedItem streamed;
  streamed.id = 2;
  streamed.partition = local.partition;
  streamed.key = key_of(7);
  streamed.context = test_context();
  streamed.streaming = true;
  auto events = std::make_shared<Events>();
  events->last_address = address_bytes(list);
  ASSERT_TRUE(run(read_storage_get_resolved_item(streamed, local.store, mutable_store, session, {}, events)));
  EXPECT_TRUE(same(events->data_bytes, content));
  EXPECT_EQ(events->log.back(), "c ok resolved");

  // Into a region.
  std::vector<std::uint8_t> region(content.size());
  MurvStorageGetResolvedItem placed = streamed;
  placed.streaming = false;
  placed.region = ItemRegion{region.data(), static_cast<std::int64_t>(region.size())};
  auto region_events = std::make_shared<Events>();
  region_events->last_address = address_bytes(list);
  ASSERT_TRUE(run(read_storage_get_resolved_item(placed, local.store, mutable_store, session, {}, region_events)));
  EXPECT_EQ(region_events->log, (std::vector<std::string>{"h900000 set", "c ok resolved"}));
  EXPECT_TRUE(same(region, content));
}

}  // namespace
}  // namespace murv::storage
