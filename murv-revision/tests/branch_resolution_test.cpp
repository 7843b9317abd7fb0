#include <gtest/gtest.h>

#include "murv-revision/src/records/branch_resolution.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::run_in_call;

class FakeDirectory final : public BranchDirectory {
 public:
  std::map<std::string, RemoteBranch> server;
  std::set<BranchId> heads;
  std::vector<std::string> asked;
  std::vector<RemoteBranch> metadata_stored;

  base::Task<std::optional<RemoteBranch>> remote_branch(RepositoryContextHandle, std::string name) override {
    asked.push_back(name);
    auto found = server.find(name);
    if (found == server.end()) co_return std::nullopt;
    co_return found->second;
  }
  base::Task<bool> has_head(RepositoryContextHandle, BranchId branch) override { co_return heads.contains(branch); }
  base::Task<void> store_branch_metadata(RepositoryContextHandle, RemoteBranch branch) override {
    metadata_stored.push_back(branch);
    co_return;
  }
};

class BranchResolutionTest : public ::testing::Test {
 protected:
  BranchResolutionTest() {
    auto store = run_in_call(storage::open_mutable_store(std::nullopt));
    repository->mutable_store = local_mutable_records(store.value());
  }
  error_set::Result<BranchId, BranchError> resolve(std::string name) {
    return run_in_call(resolve_branch_id(repository, directory, std::move(name)));
  }

  FakeDirectory directory;
  RepositoryContextHandle repository = testing::memory_repository();
};

TEST_F(BranchResolutionTest, HexNamesStandForThemselves) {
  auto id = resolve("000102030405060708090A0B0C0D0E0F");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[15], 0x0F);
  EXPECT_TRUE(directory.asked.empty());
  // All zero is a name like any other (and unknown here).
  auto zero = resolve(std::string(32, '0'));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "branch not found: " + std::string(32, '0'));
}

TEST_F(BranchResolutionTest, TheServerAnswerIsRecordedUnderTheLowerCasedName) {
  directory.server["Main"] = RemoteBranch{BranchId{7}, storage::Hash{8}};
  auto id = resolve("Main");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, BranchId{7});
  ASSERT_EQ(directory.metadata_stored.size(), 1u);
  // Now known locally, whatever the case: the server is not asked again.
  directory.asked.clear();
  EXPECT_EQ(resolve("main").value(), BranchId{7});
  EXPECT_EQ(resolve("MAIN").value(), BranchId{7});
  EXPECT_TRUE(directory.asked.empty());
}

TEST_F(BranchResolutionTest, DerivedIdsNeedAHead) {
  const std::string name = "feature";
  const auto hash = storage::blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  BranchId derived{};
  std::copy_n(hash.begin(), 16, derived.begin());
  auto missing = resolve(name);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().holds<error_set::BranchNotFound>());

  directory.heads.insert(derived);
  EXPECT_EQ(resolve(name).value(), derived);
  directory.heads.clear();
  EXPECT_EQ(resolve(name).value(), derived) << "the mapping was written on the way";
}

}  // namespace
}  // namespace murv::revision
