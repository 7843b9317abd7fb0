#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/put_fragment.hpp"
#include "murv-storage/src/fragment/resolved_write.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/tests/write_test_support.hpp"

namespace murv::storage {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

std::mutex g_log_mutex;
std::vector<std::string> g_warnings;

void record_warning(base::LogLevel level, std::string_view target, std::string_view message) {
  if (level != base::LogLevel::Warn || target != "murv_storage::write") return;
  std::lock_guard lock(g_log_mutex);
  g_warnings.emplace_back(message);
}

class ResolvedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("murv-resolved-{}-{}", ::getpid(), counter_++);
    fs::create_directories(dir_);
    mutable_store_ = *run(create_repository_mutable_store(std::nullopt));
    key_.fill(0x5A);
    set_write_retry_backoff(base::Backoff{0, 0, 0, 60, 0});
    base::set_log_hook(&record_warning);
    std::lock_guard lock(g_log_mutex);
    g_warnings.clear();
  }
  void TearDown() override {
    base::set_log_hook(nullptr);
    fs::remove_all(dir_);
  }

  std::string write_file(const std::vector<std::uint8_t>& content) {
    fs::path path = dir_ / "item";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path.string();
  }

  std::optional<MutableValue> local_mapping(const Partition& partition) {
    auto loaded = run(mutable_store_->load(partition, key_, MutableKeyType::Resolve));
    if (!loaded) return std::nullopt;
    return *loaded;
  }

  fs::path dir_;
  static inline int counter_ = 0;
  std::shared_ptr<LocalMutableStore> mutable_store_;
  Hash key_{};
  std::shared_ptr<MemoryImmutableStore> store_ = MemoryImmutableStore::create();
};

TEST_F(ResolvedWriteTest, RefusesKeysAndModesThatCannotPublish) {
  WriteTarget target = target_of(store_);
  auto zero_key = run(store_file_resolved(target, WriteOptions{}, Hash{}, write_file({1, 2, 3}), mutable_store_));
  ASSERT_FALSE(zero_key);
  EXPECT_EQ(zero_key.error().message(), "a zero key cannot be published; it is the mutable store's tombstone value");
  auto hashing = run(store_file_resolved(target, WriteOptions{.address_only = true}, key_, write_file({1}), mutable_store_));
  ASSERT_FALSE(hashing);
  EXPECT_EQ(hashing.error().message(),
            "a resolved write publishes a mapping, so it cannot address content without storing it");
  EXPECT_EQ(run(store_->entry_count()), 0u);
}

struct SizeCase {
  std::size_t size;
  bool list;
};

TEST_F(ResolvedWriteTest, WithoutASessionTheLocalMappingNamesTheContent) {
  const SizeCase cases[] = {{1000, false}, {262'144, false}, {262'145, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto content = random_bytes(c.size, c.size);
    WriteTarget target = target_of(store_, context_of(4));
    auto result = run(store_file_resolved(target, WriteOptions{}, key_, write_file(content), mutable_store_));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_FALSE(result->key_bound_remotely);
    EXPECT_EQ(local_mapping(target.partition), result->address.hash);
    auto root = run(store_->get(target.partition, result->address));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->header.is_fragment_list(), c.list);
  }
  std::lock_guard lock(g_log_mutex);
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ResolvedWriteTest, WithASessionTheUploadBindsTheKey) {
  const SizeCase cases[] = {{1000, false}, {262'145, true}, {1'500'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto session = std::make_shared<FakeSession>(partition_of(7));
    auto content = random_bytes(c.size, c.size + 1);
    WriteTarget target = target_of(MemoryImmutableStore::create(), context_of(4));
    target.session = session;
    auto result = run(store_file_resolved(target, WriteOptions{}, key_, write_file(content), mutable_store_));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->key_bound_remotely);
    EXPECT_TRUE(result->stored_remote);
    EXPECT_EQ(session->put_resolved_calls, 1);
    EXPECT_EQ(session->resolved_keys[key_], result->address);
    EXPECT_EQ(session->store_mutable_calls, 0);
    EXPECT_EQ(local_mapping(target.partition), result->address.hash);
  }
}

TEST_F(ResolvedWriteTest, ContentAlreadyOnTheRemoteIsBoundByASeparateRecord) {
  auto session = std::make_shared<FakeSession>(partition_of(7));
  auto content = random_bytes(5000, 8);
  WriteTarget target = target_of(store_, context_of(4));
  target.session = session;
  // The content is held on both sides already: nothing is uploaded, so nothing binds the key.
  ASSERT_TRUE(run(store_buffer(target, WriteOptions{}, bytes_of(content))));
  auto result = run(store_bytes_resolved(target, WriteOptions{}, key_, bytes_of(content), mutable_store_));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(result->key_bound_remotely);
  EXPECT_EQ(session->store_mutable_calls, 1);
  EXPECT_EQ((session->mutable_records[{target.partition, key_}]), result->address.hash);
  EXPECT_EQ(local_mapping(target.partition), result->address.hash);
}

TEST_F(ResolvedWriteTest, ContentTheRemoteLacksIsPublishedLocallyWithAWarning) {
  auto session = std::make_shared<FakeSession>(partition_of(7));
  session->fail_put = [] { return std::optional(error_set::make_error<RemoteError>(error_set::Maintenance{})); };
  auto content = random_bytes(5000, 9);
  WriteTarget target = target_of(store_, context_of(4));
  target.session = session;
  auto result = run(store_bytes_resolved(target, WriteOptions{}, key_, bytes_of(content), mutable_store_));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(result->stored_remote);
  EXPECT_EQ(session->store_mutable_calls, 0);
  EXPECT_EQ(local_mapping(target.partition), result->address.hash);
  std::lock_guard lock(g_log_mutex);
  ASSERT_EQ(g_warnings.size(), 2u);  // the failed upload, then the mapping
  EXPECT_EQ(g_warnings[1], fmt::format("Key {} not published remotely: content {} is not stored remotely",
                                       hash_text(key_), address_text(result->address)));
}

TEST_F(ResolvedWriteTest, EmptyContentRemovesTheMapping) {
  auto session = std::make_shared<FakeSession>(partition_of(7));
  WriteTarget target = target_of(store_, context_of(6));
  ASSERT_TRUE(run(store_bytes_resolved(target, WriteOptions{}, key_, bytes_of(random_bytes(100, 1)), mutable_store_)));
  ASSERT_TRUE(local_mapping(target.partition));

  target.session = session;
  auto removed = run(store_file_resolved(target, WriteOptions{}, key_, write_file({}), mutable_store_));
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_EQ(removed->address, (Address{Hash{}, context_of(6)}));
  EXPECT_EQ(removed->size_content, 0u);
  EXPECT_TRUE(removed->stored_local);
  EXPECT_TRUE(removed->stored_remote);
  EXPECT_FALSE(local_mapping(target.partition));
  EXPECT_EQ(session->resolved_keys[key_], (Address{Hash{}, context_of(6)}));

  // Removing a mapping that does not exist leaves nothing behind.
  target.session = nullptr;
  auto again = run(store_bytes_resolved(target, WriteOptions{}, key_, Bytes(), mutable_store_));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->stored_remote);
  EXPECT_FALSE(local_mapping(target.partition));
}

}  // namespace
}  // namespace murv::storage
