#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "murv-revision/src/anchor/anchored_state.hpp"
#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/src/tree/add_node.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using storage::testing::write_bytes;
using testing::run_in_call;
using testing::TempDir;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t start) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
  return bytes;
}

TEST(AnchorFile, ReadsTheFirst48Bytes) {
  TempDir dir;
  struct Case {
    std::size_t size;
    bool ok;
  };
  for (const Case c : {Case{47, false}, Case{0, false}, Case{48, true}, Case{100, true}}) {
    const auto file = dir / ("anchor-" + std::to_string(c.size));
    write_bytes(file, pattern(c.size, 1));
    auto anchor = run_in_call(read_anchor_file(file));
    ASSERT_EQ(anchor.has_value(), c.ok) << c.size;
    if (anchor) {
      EXPECT_EQ(anchor->state_hash[0], 1);
      EXPECT_EQ(anchor->branch_id[0], 33);
      EXPECT_EQ(anchor->branch_id[15], 48);
    } else {
      EXPECT_EQ(anchor.error().kind(), io::IoErrorKind::UnexpectedEof);
      EXPECT_EQ(anchor.error().message(), "anchor file ended before the anchor length");
    }
  }
  auto missing = run_in_call(read_anchor_file(dir / "missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), io::IoErrorKind::NotFound);
}

// A mutable store whose loads fail (or answer from a map) and whose stores are recorded.
class FakeRecords final : public MutableRecordStore {
 public:
  bool fail_loads = false;
  bool fail_stores = false;
  std::map<MutableKey, MutableValue> values;
  std::vector<TypedKey> stored;

  base::Task<error_set::Result<MutableValue, StoreError>> load(storage::Partition, MutableKey key,
                                                               MutableKeyType) override {
    if (fail_loads) co_return error_set::fail_text("bucket file unreadable");
    auto found = values.find(key);
    if (found == values.end() || storage::is_zero_value(found->second)) {
      co_return error_set::fail(error_set::AddressNotFound{});
    }
    co_return found->second;
  }
  base::Task<error_set::Result<void, StoreError>> store(storage::Partition, MutableKey key, MutableValue value,
                                                        MutableKeyType type) override {
    stored.push_back({key, type});
    if (fail_stores) co_return error_set::fail_text("disk full");
    values[key] = value;
    co_return error_set::Result<void, StoreError>{};
  }
};

class InstanceAnchorTest : public ::testing::Test {
 protected:
  InstanceAnchorTest() {
    repository->instance_id = InstanceId{9, 9, 9};
    repository->partition = storage::Partition{1, 2, 3};
    repository->mutable_store = records;
    repository->dot_directory = dir.path();
    repository->write_token = std::make_shared<int>(1);
  }

  void set_record(std::string_view name, std::vector<std::uint8_t> bytes) {
    MutableValue value{};
    std::copy(bytes.begin(), bytes.end(), value.begin());
    records->values[instance_record_key(name, repository->instance_id).key] = value;
  }

  TempDir dir;
  std::shared_ptr<FakeRecords> records = std::make_shared<FakeRecords>();
  RepositoryContextHandle repository = std::make_shared<RepositoryContext>();
};

TEST_F(InstanceAnchorTest, CurrentAnchorFromRecordsOrLegacyFile) {
  struct Case {
    const char* name;
    bool current_record;
    bool branch_record;
    std::optional<std::size_t> legacy_size;
    const char* outcome;  // "records", "zero-state", "legacy", "missing"
  };
  const Case cases[] = {
      {"both records", true, true, std::nullopt, "records"},
      {"records win over the file", true, true, 48, "records"},
      {"branch alone: the empty state", false, true, std::nullopt, "zero-state"},
      {"current alone is not enough", true, false, std::nullopt, "missing"},
      {"nothing but the file", false, false, 48, "legacy"},
      {"a short file", false, false, 47, "missing"},
  };
  for (const Case& c : cases) {
    records->values.clear();
    std::filesystem::remove(dir / "current");
    if (c.current_record) set_record("anchor-current", pattern(32, 100));
    if (c.branch_record) set_record("anchor-current-branch", pattern(16, 200));
    if (c.legacy_size) write_bytes(dir / "current", pattern(*c.legacy_size, 1));
    auto anchor = run_in_call(load_current_anchor(repository));
    const std::string outcome = c.outcome;
    if (outcome == "missing") {
      ASSERT_FALSE(anchor) << c.name;
      EXPECT_EQ(anchor.error().message(), "anchor branch is missing") << c.name;
      continue;
    }
    ASSERT_TRUE(anchor) << c.name << ": " << anchor.error().message();
    if (outcome == "legacy") {
      EXPECT_EQ(anchor->state_hash[0], 1) << c.name;
      EXPECT_EQ(anchor->branch_id[0], 33) << c.name;
    } else {
      EXPECT_EQ(anchor->state_hash[0], outcome == "records" ? 100 : 0) << c.name;
      EXPECT_EQ(anchor->branch_id[0], 200) << c.name;
    }
  }
}

TEST_F(InstanceAnchorTest, StagedAnchor) {
  EXPECT_EQ(run_in_call(load_staged_anchor(repository)).value(), std::nullopt);
  write_bytes(dir / "staged", std::vector<std::uint8_t>(48, 0));
  EXPECT_EQ(run_in_call(load_staged_anchor(repository)).value(), std::nullopt);
  write_bytes(dir / "staged", pattern(48, 7));
  EXPECT_EQ(run_in_call(load_staged_anchor(repository)).value()->at(0), 7);
  set_record("anchor-staged", pattern(32, 50));
  EXPECT_EQ(run_in_call(load_staged_anchor(repository)).value()->at(0), 50);
}

TEST_F(InstanceAnchorTest, AnUnreadableStoreIsAnErrorNotAbsence) {
  write_bytes(dir / "current", pattern(48, 1));
  write_bytes(dir / "staged", pattern(48, 1));
  records->fail_loads = true;
  auto current = run_in_call(load_current_anchor(repository));
  ASSERT_FALSE(current);
  EXPECT_NE(current.error().message().find("bucket file unreadable"), std::string::npos);
  auto staged = run_in_call(load_staged_anchor(repository));
  ASSERT_FALSE(staged) << "a failed read must never look like \"nothing staged\"";
}

TEST_F(InstanceAnchorTest, AnchoredStatesAreReadFromTheStore) {
  auto store = test::CountingStore::create();
  auto stored_state = [&](const std::string& name) {
    auto state = new_empty_state();
    test::add(state, store, kRootNode, name);
    auto hash = run_in_call(store_state(state, store));
    EXPECT_TRUE(hash);
    return hash ? *hash : storage::Hash{};
  };
  const storage::Hash current = stored_state("current");
  const storage::Hash staged = stored_state("staged");
  BranchId branch{};
  branch[0] = 0x42;
  auto load = [&] { return run_in_call(load_anchored_state(repository, store)); };

  auto unanchored = load();
  ASSERT_FALSE(unanchored);
  EXPECT_NE(unanchored.error().debug_text().find("Failed to deserialize anchor"), std::string::npos)
      << unanchored.error().debug_text();

  ASSERT_TRUE(run_in_call(store_current_anchor_branch(repository, branch)));
  auto fresh = load();
  ASSERT_TRUE(fresh) << test::error_text(fresh);
  EXPECT_TRUE(storage::is_zero_hash(current_state_hash(*fresh->current))) << "no anchor yet: an empty state";
  EXPECT_FALSE(fresh->staged);

  ASSERT_TRUE(run_in_call(store_current_anchor(repository, current)));
  ASSERT_TRUE(run_in_call(store_staged_anchor(repository, current)));
  auto same = load();
  ASSERT_TRUE(same) << test::error_text(same);
  EXPECT_EQ(current_state_hash(*same->current), current);
  EXPECT_EQ(same->branch_id, branch);
  EXPECT_FALSE(same->staged) << "a staged anchor equal to the current one stages nothing";

  ASSERT_TRUE(run_in_call(store_staged_anchor(repository, staged)));
  auto both = load();
  ASSERT_TRUE(both) << test::error_text(both);
  ASSERT_TRUE(both->staged);
  EXPECT_EQ(current_state_hash(*both->staged), staged);

  store->fail_reads_of(staged);
  EXPECT_FALSE(load()) << "a staged state that cannot be read fails the load";
}

TEST_F(InstanceAnchorTest, NoDotDirectory) {
  repository->dot_directory.reset();
  for (auto message : {run_in_call(load_current_anchor(repository)).error().message(),
                       run_in_call(load_staged_anchor(repository)).error().message()}) {
    EXPECT_EQ(message, "invalid arguments: repository context has no dot murv path");
  }
}

TEST_F(InstanceAnchorTest, StoresRoundTripAndNeedTheWriteToken) {
  storage::Hash state{};
  state[0] = 0xAB;
  BranchId branch{};
  branch[15] = 0xCD;
  ASSERT_TRUE(run_in_call(store_current_anchor(repository, state)));
  ASSERT_TRUE(run_in_call(store_current_anchor_branch(repository, branch)));
  ASSERT_TRUE(run_in_call(store_staged_anchor(repository, state)));
  auto anchor = run_in_call(load_current_anchor(repository)).value();
  EXPECT_EQ(anchor, (Anchor{state, branch}));
  EXPECT_EQ(run_in_call(load_staged_anchor(repository)).value(), state);
  // Zero is the tombstone: nothing staged any more.
  ASSERT_TRUE(run_in_call(store_staged_anchor(repository, storage::Hash{})));
  EXPECT_EQ(run_in_call(load_staged_anchor(repository)).value(), std::nullopt);

  records->fail_stores = true;
  auto failed = run_in_call(store_current_anchor(repository, state));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().debug_text().find("failed to store current anchor"), std::string::npos);

  repository->write_token.reset();
  records->stored.clear();
  auto refused = run_in_call(store_staged_anchor(repository, state));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().holds<error_set::WriteRequired>());
  EXPECT_TRUE(records->stored.empty());
}

TEST_F(InstanceAnchorTest, ListingAndClearing) {
  set_record("anchor-current", pattern(32, 100));
  set_record("anchor-current-branch", pattern(16, 200));
  auto no_name = [](RepositoryContextHandle, BranchId) -> base::Task<std::optional<std::string>> {
    co_return std::nullopt;
  };
  auto listed = run_in_call(read_instance_anchors(repository, repository->instance_id, no_name));
  EXPECT_EQ(listed.branch_name, "");
  EXPECT_EQ(listed.branch_id[0], 200);
  EXPECT_EQ(listed.state_hash[0], 100);
  auto named = [](RepositoryContextHandle, BranchId branch) -> base::Task<std::optional<std::string>> {
    co_return branch[0] == 200 ? std::optional<std::string>("main") : std::nullopt;
  };
  EXPECT_EQ(run_in_call(read_instance_anchors(repository, repository->instance_id, named)).branch_name, "main");

  repository->write_token.reset();
  run_in_call(clear_instance_records(repository, repository->instance_id));
  EXPECT_TRUE(records->stored.empty());
  repository->write_token = std::make_shared<int>(1);
  run_in_call(clear_instance_records(repository, repository->instance_id));
  ASSERT_EQ(records->stored.size(), 4u);
  EXPECT_EQ(records->stored[0], instance_metadata_key(repository->instance_id));
  EXPECT_EQ(records->stored[0].type, MutableKeyType::Instance);
  auto cleared = run_in_call(read_instance_anchors(repository, repository->instance_id, named));
  EXPECT_EQ(cleared.branch_id, BranchId{});
  EXPECT_EQ(cleared.state_hash, storage::Hash{});
}

TEST(RecordKeys, DerivedFromPartitionNameAndHexSuffix) {
  const InstanceId instance{0x01, 0xAB};
  const auto key = instance_record_key("anchor-current", instance);
  EXPECT_EQ(key.key, mutable_record_key("oxt", "anchor-current", "01ab0000000000000000000000000000"));
  EXPECT_EQ(key.key, storage::blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(
                                                        "oxtanchor-current01ab0000000000000000000000000000"),
                                                    49)));
  EXPECT_EQ(key.type, MutableKeyType::Untyped);
  EXPECT_EQ(repository_record_key("repository-metadata", RepositoryId{}).type, MutableKeyType::RepositoryMetadata);
  EXPECT_EQ(branch_key("branch-head", RepositoryId{}, BranchId{}).type, MutableKeyType::BranchLatestPointer);
  EXPECT_EQ(branch_key("id", RepositoryId{}, BranchId{}).type, MutableKeyType::BranchId);
  EXPECT_EQ(branch_key("other", RepositoryId{}, BranchId{}).type, MutableKeyType::Untyped);
}

}  // namespace
}  // namespace murv::revision
