#include <gtest/gtest.h>

#include "murv-revision/src/remote/remote_cache.hpp"
#include "murv-revision/tests/fake_remote.hpp"
#include "murv-revision/tests/revision_test_support.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"

namespace murv::revision {
namespace {

using testing::CountingStore;
using testing::FakeRemote;
using testing::random_bytes;
using testing::run_in_call;

class RemoteCacheTest : public ::testing::Test {
 protected:
  RemoteCacheTest() {
    repository->immutable_store = counting;
    repository->partition = storage::Partition{7};
    repository->remote_slot->state = RemoteConnectionHandle(remote);
  }

  // A leaf on the remote only.
  Address remote_leaf(std::uint32_t seed, storage::Context context = {}) {
    const auto content = random_bytes(64, seed);
    const Address address{storage::blake3_hash(content), context};
    remote->objects->add(address, storage::Fragment{0, 64, 64}, storage::Bytes::copy_of(content));
    return address;
  }
  // A list on the remote only, naming `children`; `extra` bytes trail the entries.
  Address remote_list(const std::vector<Address>& children, storage::Context context = {}, std::size_t extra = 0) {
    std::vector<std::uint8_t> payload(children.size() * storage::kFragmentListEntrySize + extra, 0xEE);
    for (std::size_t i = 0; i < children.size(); ++i) {
      storage::write_list_entry(payload.data() + i * storage::kFragmentListEntrySize, {children[i].hash, i * 64});
    }
    const Address address{storage::blake3_hash(payload), context};
    remote->objects->add(address,
                         storage::Fragment{storage::fragment_flags::kFragmentList,
                                           static_cast<std::uint32_t>(payload.size()), children.size() * 64},
                         storage::Bytes::copy_of(payload));
    return address;
  }
  bool held_locally(const Address& address) {
    std::vector<storage::ResolvedAddress> slot(1);
    std::vector<Address> one{address};
    EXPECT_TRUE(run_in_call(counting->resolve(repository->partition, one, slot)));
    return slot[0].match == storage::MatchFull;
  }
  CacheReport cache(std::vector<Address> addresses, bool follow = true) {
    auto report = run_in_call(load_with_remote_cache(repository, std::move(addresses), follow));
    EXPECT_TRUE(report) << report.error().debug_text();
    return report.value_or(CacheReport{});
  }

  std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
  std::shared_ptr<CountingStore> counting = std::make_shared<CountingStore>(storage::MemoryImmutableStore::create());
  RepositoryContextHandle repository = testing::memory_repository();
};

TEST_F(RemoteCacheTest, LooksUpInBatchesOfAHundredAndFetchesTheAbsent) {
  std::vector<Address> addresses;
  for (std::uint32_t i = 0; i < 250; ++i) addresses.push_back(remote_leaf(i));
  const CacheReport report = cache(addresses);
  EXPECT_EQ(report.cached, 250u);
  EXPECT_EQ(report.total, 250u);
  auto batches = counting->resolve_batches;
  std::sort(batches.begin(), batches.end());
  EXPECT_EQ(batches, (std::vector<std::size_t>{50, 100, 100}));
  EXPECT_EQ(remote->objects->gets.load(), 250u);
  for (const auto& address : addresses) EXPECT_TRUE(held_locally(address));

  // Everything is local now: one pass, nothing fetched.
  counting->resolve_batches.clear();
  const CacheReport again = cache(addresses);
  EXPECT_EQ(again.cached, 0u);
  EXPECT_EQ(again.total, 250u);
  EXPECT_EQ(again.passes, 1u);
  EXPECT_EQ(remote->objects->gets.load(), 250u);
}

TEST_F(RemoteCacheTest, DegenerateAddressLists) {
  const Address leaf = remote_leaf(1);
  struct Case {
    std::vector<Address> addresses;
    std::uint64_t total;
  };
  const Case cases[] = {
      {{}, 0},
      {{Address{}}, 0},
      {{leaf, leaf, leaf}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(cache(c.addresses).total, c.total);
}

TEST_F(RemoteCacheTest, FollowsFetchedListsLevelByLevelWithTheListsContext) {
  const storage::Context context{0xC0, 0xDE};
  const Address a = remote_leaf(10, context);
  const Address b = remote_leaf(11, context);
  const Address inner = remote_list({a, b}, context, 5);  // 85 bytes: the 5 trailing bytes are ignored
  const Address top = remote_list({inner}, context);
  const CacheReport report = cache({top});
  EXPECT_EQ(report.passes, 3u);
  EXPECT_EQ(report.total, 4u);
  for (const auto& address : {top, inner, a, b}) EXPECT_TRUE(held_locally(address));
  // What was fetched is marked as held by the server.
  auto stored = run_in_call(counting->get(repository->partition, a));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->header.flags & storage::fragment_flags::kRemoteDurable, 0u);
}

TEST_F(RemoteCacheTest, WithoutFollowingTheChildrenStayRemote) {
  const Address a = remote_leaf(20);
  const Address top = remote_list({a});
  EXPECT_EQ(cache({top}, false).passes, 1u);
  EXPECT_TRUE(held_locally(top));
  EXPECT_FALSE(held_locally(a));
}

TEST_F(RemoteCacheTest, AFragmentThatDoesNotMatchItsAddressIsNeitherStoredNorFollowed) {
  const Address child = remote_leaf(30);
  const Address forged{storage::Hash{0x42}, storage::Context{}};
  std::vector<std::uint8_t> payload(storage::kFragmentListEntrySize);
  storage::write_list_entry(payload.data(), {child.hash, 0});
  remote->objects->add(forged, storage::Fragment{storage::fragment_flags::kFragmentList, 40, 64},
                       storage::Bytes::copy_of(payload));
  const Address wrong_leaf{storage::Hash{0x43}, storage::Context{}};
  remote->objects->add(wrong_leaf, storage::Fragment{0, 4, 4}, storage::Bytes::copy_of(std::vector<std::uint8_t>{1, 2, 3, 4}));
  const CacheReport report = cache({forged, wrong_leaf});
  EXPECT_EQ(report.passes, 1u);
  EXPECT_FALSE(held_locally(forged));
  EXPECT_FALSE(held_locally(wrong_leaf));
  EXPECT_FALSE(held_locally(child));
}

TEST_F(RemoteCacheTest, ADeepChainStopsAtThePassBound) {
  Address below = remote_leaf(40);
  for (std::size_t level = 0; level < kCacheMaxPasses + 5; ++level) below = remote_list({below});
  const CacheReport report = cache({below});
  EXPECT_EQ(report.passes, kCacheMaxPasses);
}

TEST_F(RemoteCacheTest, FetchesInFlightAreBounded) {
  std::vector<Address> absent;  // neither local nor on the remote: every fetch fails
  for (std::uint32_t i = 0; i < 3000; ++i) {
    Address address;
    address.hash[0] = static_cast<std::uint8_t>(i);
    address.hash[1] = static_cast<std::uint8_t>(i >> 8);
    address.hash[2] = 1;
    absent.push_back(address);
  }
  const CacheReport report = cache(absent);
  EXPECT_EQ(report.cached, 3000u) << "a failed fetch still counts";
  EXPECT_EQ(remote->objects->gets.load(), 3000u);
  EXPECT_LE(remote->objects->most_in_flight.load(), kCacheTasksInFlight + 1);
}

TEST_F(RemoteCacheTest, WithoutARemoteNothingIsLookedUp) {
  repository->remote_slot->state = NoRemoteConfigured{};
  auto report = run_in_call(load_with_remote_cache(repository, {remote_leaf(50)}, true));
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().holds<error_set::NoRemote>());
  EXPECT_NE(report.error().debug_text().find("connecting to remote for cache"), std::string::npos);
  EXPECT_TRUE(counting->resolve_batches.empty());
}

}  // namespace
}  // namespace murv::revision
