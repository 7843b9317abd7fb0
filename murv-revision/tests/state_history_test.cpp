#include <gtest/gtest.h>

#include "murv-revision/src/remote/state_history.hpp"
#include "murv-revision/tests/fake_remote.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::CountingStore;
using testing::FakeRemote;
using testing::run_in_call;

// A state data record: bytes 32-63 name the parent; the rest tells the states apart.
std::vector<std::uint8_t> state_record(const Hash& parent, std::uint32_t seed) {
  auto record = testing::random_bytes(kStateDataRecordSize, seed);
  std::copy(parent.begin(), parent.end(), record.begin() + 32);
  return record;
}

class StateHistoryTest : public ::testing::Test {
 protected:
  StateHistoryTest() { repository->immutable_store = counting; }

  // A chain of `length` states, oldest first in the result; those in `remote_only` are not kept
  // locally but offered by the remote's revision list.
  std::vector<Hash> chain(std::size_t length, std::set<std::size_t> remote_only = {}) {
    std::vector<Hash> hashes;
    Hash parent{};
    for (std::size_t i = 0; i < length; ++i) {
      auto record = state_record(parent, ++seed_);
      const Hash hash = storage::blake3_hash(record);
      if (remote_only.contains(i)) {
        remote->revisions.insert(remote->revisions.begin(),
                                 RevisionListItem{storage::Bytes::copy_of(record), hash, Hash{}});
      } else {
        EXPECT_TRUE(run_in_call(store_blob(repository, storage::Context{}, storage::Bytes::copy_of(record),
                                           object_write_options(*repository, ObjectKind::StateDataRecord))));
      }
      hashes.push_back(hash);
      parent = hash;
    }
    std::reverse(hashes.begin(), hashes.end());
    return hashes;
  }
  std::vector<Hash> history(const Hash& start) {
    auto listed = run_in_call(list_state_history(repository, start));
    EXPECT_TRUE(listed) << listed.error().debug_text();
    return listed.value_or(std::vector<Hash>{});
  }

  std::uint32_t seed_ = 0;
  std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
  std::shared_ptr<CountingStore> counting = std::make_shared<CountingStore>(storage::MemoryImmutableStore::create());
  RepositoryContextHandle repository = testing::memory_repository();
};

TEST_F(StateHistoryTest, LocalChains) {
  EXPECT_TRUE(history(Hash{}).empty());
  const auto hashes = chain(150);
  const auto listed = history(hashes.front());
  ASSERT_EQ(listed.size(), kLocalHistoryLimit);
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), hashes.begin()));
  const auto whole = history(hashes[140]);
  EXPECT_EQ(whole.size(), 10u);
}

TEST_F(StateHistoryTest, WithoutARemoteTheLocalPartIsTheAnswer) {
  // Newest first: the 5th state from the top is missing locally.
  const auto hashes = chain(8, {3});
  const auto listed = history(hashes.front());
  EXPECT_EQ(listed, std::vector<Hash>(hashes.begin(), hashes.begin() + 4));
}

TEST_F(StateHistoryTest, TheRemoteContinuesTheChain) {
  repository->remote_slot->state = RemoteConnectionHandle(remote);
  const auto hashes = chain(8, {0, 1, 2, 3});
  // A record the server sends short is not kept, but its hash still counts.
  auto bad = remote->revisions.front();
  bad.record = bad.record.slice(0, kStateDataRecordSize - 1);
  bad.state_hash = Hash{0x99};
  remote->revisions.push_back(bad);
  const auto listed = history(hashes.front());
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_TRUE(std::equal(hashes.begin(), hashes.end(), listed.begin()));
  EXPECT_EQ(listed.back(), Hash{0x99});
  // The received records are now local; the short one is not.
  for (std::size_t i = 4; i < 8; ++i) EXPECT_TRUE(run_in_call(query_blob(repository, Address{hashes[i], {}}))) << i;
  EXPECT_FALSE(run_in_call(query_blob(repository, Address{Hash{0x99}, {}})));

  // A failing revision service leaves the local part.
  remote->fail_revision_list = true;
  const auto second = chain(3, {0});
  EXPECT_EQ(history(second.front()), std::vector<Hash>(second.begin(), second.begin() + 2));
}

TEST_F(StateHistoryTest, AnUnreadableLocalStoreIsAnError) {
  const auto hashes = chain(3);
  counting->fail_reads = true;
  repository->remote_slot->state = RemoteConnectionHandle(remote);
  auto listed = run_in_call(list_state_history(repository, hashes.front()));
  ASSERT_FALSE(listed) << "a broken store must not read as a short history";
  EXPECT_EQ(remote->revision_lists.load(), 0);
}

}  // namespace
}  // namespace murv::revision
