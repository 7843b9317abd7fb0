#include <gtest/gtest.h>

#include <set>

#include "murv-revision/src/records/typed_records.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::run_in_call;

std::vector<std::uint8_t> bytes(std::size_t size, std::uint8_t fill) { return std::vector<std::uint8_t>(size, fill); }
std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TypedRecords, MetadataKindFromEntries) {
  struct Case {
    const char* name;
    MetadataEntries entries;
    std::optional<MutableKeyType> kind;
  };
  const Case cases[] = {
      {"stack of any size", {{"stack", {}}}, MutableKeyType::BranchMetadata},
      {"parent id", {{"parent", bytes(16, 1)}}, MutableKeyType::BranchMetadata},
      {"parent of a wrong size", {{"parent", bytes(15, 1)}}, std::nullopt},
      {"branch point", {{"branch-point", bytes(32, 1)}}, MutableKeyType::BranchMetadata},
      {"category text", {{"category", text("tools")}}, MutableKeyType::BranchMetadata},
      {"bad category, then default branch",
       {{"category", {0xFF, 0xFE}}, {"default-branch", bytes(16, 2)}},
       MutableKeyType::RepositoryMetadata},
      {"protect flag", {{"protect", {1}}}, MutableKeyType::BranchMetadata},
      {"protect of two bytes", {{"protect", {1, 0}}}, std::nullopt},
      {"description", {{"description", text("a repo")}}, MutableKeyType::RepositoryMetadata},
      {"nothing telling", {{"other", bytes(4, 0)}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(metadata_kind(c.entries), c.kind) << c.name;
}

class FakeProbe final : public RecordProbe {
 public:
  std::map<storage::Hash, MetadataEntries> blobs;
  std::set<storage::Hash> states;
  std::set<MutableKey> records;
  int lookups = 0;

  base::Task<std::optional<MetadataEntries>> metadata_entries(storage::Hash hash) override {
    auto found = blobs.find(hash);
    if (found == blobs.end()) co_return std::nullopt;
    co_return found->second;
  }
  base::Task<bool> is_revision_state(storage::Hash hash) override { co_return states.contains(hash); }
  base::Task<bool> has_local_record(storage::Partition, TypedKey key) override {
    ++lookups;
    co_return records.contains(key.key);
  }
};

MutableValue value_of(std::vector<std::uint8_t> head) {
  MutableValue value{};
  std::copy(head.begin(), head.end(), value.begin());
  return value;
}

TEST(TypedRecords, PlainRecords) {
  FakeProbe probe;
  const storage::Partition partition{5};
  const auto id_value = value_of(bytes(16, 7));
  RepositoryId id{};
  id.fill(7);
  RepositoryId repository{};
  repository[0] = 5;

  auto classify = [&](const MutableValue& value) {
    return run_in_call(classify_plain_record(probe, partition, MutableKey{}, value));
  };
  EXPECT_EQ(classify(value_of(bytes(8, 1))), MutableKeyType::Untyped);
  EXPECT_EQ(probe.lookups, 0) << "bytes 8-31 zero: decided without a lookup";
  EXPECT_EQ(classify(value_of(bytes(20, 1))), MutableKeyType::Untyped);
  EXPECT_EQ(classify(id_value), MutableKeyType::Untyped);
  probe.records.insert(repository_record_key("repository-metadata", id).key);
  EXPECT_EQ(classify(id_value), MutableKeyType::RepositoryId);
  probe.records.insert(branch_key("branch-metadata", repository, id).key);
  EXPECT_EQ(classify(id_value), MutableKeyType::BranchId);
}

TEST(TypedRecords, ImmutableRecords) {
  FakeProbe probe;
  storage::Hash branch_blob{1}, repo_blob{2}, state{3}, nothing{4}, protect_only{5};
  probe.blobs[branch_blob] = {{"parent", bytes(16, 1)}};
  probe.blobs[repo_blob] = {{"description", text("x")}};
  probe.blobs[protect_only] = {{"protect", {1, 0}}};
  probe.states = {state, protect_only};
  auto classify = [&](const storage::Hash& hash) {
    return run_in_call(classify_immutable_record(probe, MutableKey{}, value_of({hash.begin(), hash.end()})));
  };
  EXPECT_EQ(classify(branch_blob), MutableKeyType::BranchMetadata);
  EXPECT_EQ(classify(repo_blob), MutableKeyType::RepositoryMetadata);
  EXPECT_EQ(classify(state), MutableKeyType::BranchLatestPointer);
  EXPECT_EQ(classify(protect_only), MutableKeyType::BranchLatestPointer) << "falls through to the state test";
  EXPECT_EQ(classify(nothing), MutableKeyType::Untyped);
}

}  // namespace
}  // namespace murv::revision
