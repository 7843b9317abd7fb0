#include <gtest/gtest.h>

#include "murv-revision/src/remote/upload.hpp"
#include "murv-revision/tests/fake_remote.hpp"
#include "murv-revision/tests/revision_test_support.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::revision {
namespace {

using testing::FakeRemote;
using testing::FakeSession;
using testing::run_in_call;

constexpr base::Backoff kQuickBackoff{1, 1, 0, 60, 0.0f};

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() {
    repository->remote_slot->state = RemoteConnectionHandle(remote);
    auto store = run_in_call(storage::open_mutable_store(std::nullopt));
    repository->mutable_store = local_mutable_records(store.value());
  }
  Address stored(std::uint32_t seed, std::size_t size = 1000) {
    return run_in_call(store_blob(repository, storage::Context{0xAA}, storage::Bytes::copy_of(testing::random_bytes(size, seed)),
                                  object_write_options(*repository, ObjectKind::InstanceMetadata)))
        .value();  // kept locally only: these tests send it themselves
  }
  bool remote_held_locally(const Address& address) {
    auto header = run_in_call(repository->immutable_store->metadata(repository->partition, address));
    return header && (header->header.flags & storage::fragment_flags::kRemoteDurable) != 0;
  }

  std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>(remote->objects);
  RepositoryContextHandle repository = testing::memory_repository();
};

TEST_F(UploadTest, SlowDownIsWaitedOutUpToTheAttempts) {
  struct Case {
    int slow_downs;
    bool ok;
    int puts;
  };
  for (const Case c : {Case{0, true, 1}, Case{60, true, 61}, Case{61, false, 61}}) {
    const Address address = stored(static_cast<std::uint32_t>(c.slow_downs) + 1);
    remote->objects->puts = 0;
    remote->objects->slow_down_puts = c.slow_downs;
    auto uploaded = run_in_call(upload_object(repository, *session, address, kQuickBackoff));
    EXPECT_EQ(uploaded.has_value(), c.ok) << c.slow_downs;
    EXPECT_EQ(remote->objects->puts.load(), c.puts) << c.slow_downs;
    if (!uploaded) {
      EXPECT_EQ(uploaded.error().message(), "Failed to store fragments, remote error");
    }
  }
  remote->objects->slow_down_puts = 0;
}

TEST_F(UploadTest, DisconnectedAndMissingFragments) {
  const Address address = stored(100);
  remote->objects->disconnect_puts = true;
  remote->objects->puts = 0;
  auto disconnected = run_in_call(upload_object(repository, *session, address, kQuickBackoff));
  ASSERT_FALSE(disconnected);
  EXPECT_TRUE(disconnected.error().holds<error_set::NotConnected>());
  EXPECT_EQ(remote->objects->puts.load(), 1);

  auto counters = std::make_shared<PushCounters>();
  auto missing = run_in_call(push_fragment(repository, session, Address{Hash{5}, {}}, false, counters, kQuickBackoff));
  ASSERT_FALSE(missing);
  const std::string trace = missing.error().debug_text();
  EXPECT_NE(trace.find("loading raw fragment from store"), std::string::npos);
  EXPECT_NE(trace.find("loading fragment payload"), std::string::npos);
}

TEST_F(UploadTest, PushCopiesWhatTheServerHoldsAndUploadsTheRest) {
  auto counters = std::make_shared<PushCounters>();
  const Address copied = stored(1);
  const Address refused = stored(2);
  remote->objects->copyable.insert(copied.hash);
  ASSERT_TRUE(run_in_call(push_fragment(repository, session, copied, true, counters, kQuickBackoff)));
  ASSERT_TRUE(run_in_call(push_fragment(repository, session, refused, true, counters, kQuickBackoff)));
  EXPECT_EQ(counters->copied.load(), 1u);
  EXPECT_EQ(counters->uploaded.load(), 1u) << "a refused copy is an upload";
  EXPECT_GT(counters->uploaded_bytes.load(), 0u);
  EXPECT_TRUE(remote_held_locally(copied));
  EXPECT_TRUE(remote_held_locally(refused));
}

std::vector<std::uint8_t> metadata_blob(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& values) {
  std::vector<std::uint8_t> blob(8, 0);
  storage::store_le32(blob.data(), 0x6D657461);
  storage::store_le32(blob.data() + 4, 1);
  for (const auto& [type, value] : values) {
    const std::size_t at = blob.size();
    blob.resize(at + 12 + 1 + value.size());
    storage::store_le32(blob.data() + at, 1);
    storage::store_le32(blob.data() + at + 4, static_cast<std::uint32_t>(value.size()));
    storage::store_le32(blob.data() + at + 8, type);
    blob[at + 12] = 'k';
    std::copy(value.begin(), value.end(), blob.begin() + static_cast<std::ptrdiff_t>(at + 13));
  }
  return blob;
}

std::vector<std::uint8_t> address_value(const Address& address) {
  auto bytes = storage::address_bytes(address);
  return {bytes.begin(), bytes.end()};
}

TEST_F(UploadTest, MetadataBlobAddresses) {
  const Address a{Hash{1}, {}};
  const Address b{Hash{2}, storage::Context{3}};
  auto blob = metadata_blob({{1, address_value(a)}, {2, address_value(a)}, {1, {1, 2}}, {1, address_value(b)}});
  EXPECT_EQ(metadata_blob_addresses(blob), (std::vector<Address>{a, b}));
  EXPECT_TRUE(metadata_blob_addresses(std::vector<std::uint8_t>(19, 0)).empty());
  blob.pop_back();  // the last value now reaches past the end
  EXPECT_EQ(metadata_blob_addresses(blob), (std::vector<Address>{a}));
}

TEST_F(UploadTest, PublishUploadsWhatTheServerLacksThenSwaps) {
  const Address child = stored(7);
  const auto bytes = metadata_blob({{1, address_value(child)}});
  const Address blob = run_in_call(store_blob(repository, storage::Context{}, storage::Bytes::copy_of(bytes),
                                              object_write_options(*repository, ObjectKind::InstanceMetadata)))
                           .value();
  remote->objects->puts = 0;
  ASSERT_TRUE(run_in_call(publish_repository_metadata(repository, Hash{}, blob.hash, storage::Bytes::copy_of(bytes))));
  EXPECT_EQ(remote->objects->puts.load(), 2);
  EXPECT_EQ(remote->metadata_pointer, blob.hash);

  // Everything is on the server now; a stale expectation loses the swap.
  remote->objects->puts = 0;
  auto stale = run_in_call(publish_repository_metadata(repository, Hash{9}, blob.hash, storage::Bytes::copy_of(bytes)));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "repository metadata was modified concurrently");
  EXPECT_EQ(remote->objects->puts.load(), 0);
}

}  // namespace
}  // namespace murv::revision
