// Instance registrations: registering, recovering an instance id, and pruning that
// never takes the records of a working copy that is only moved or unmounted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "murv-revision/src/anchor/instance_anchors.hpp"
#include "murv-revision/src/instance/instance_registry.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-revision/src/repository/create_repository.hpp"
#include "murv-revision/src/repository/open_repository.hpp"
#include "murv-revision/src/repository/repository_metadata.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::call_context;
using testing::run_in_call;
using testing::TempDir;
using testing::write_text;

MurvGlobalArgs offline_args() {
  MurvGlobalArgs args;
  args.offline = 1;
  args.identity = "someone";
  return args;
}

RepositoryContextHandle create_and_open(const std::filesystem::path& folder) {
  CreateRequest request;
  request.path = folder;
  request.repository_url = "game";
  request.description = "a game";
  auto created = run_in_call(create_repository(request), call_context(offline_args()));
  EXPECT_TRUE(created) << created.error().message();
  auto token = run_in_call(repository_write_token(folder));
  auto opened = run_in_call(open_repository(token, folder, RepositoryAccess::Write));
  EXPECT_TRUE(opened) << opened.error().message();
  return opened ? *opened : nullptr;
}

// The same repository as another instance sees it.
RepositoryContextHandle as_instance(const RepositoryContextHandle& repository, const InstanceId& id,
                                    bool with_token = true) {
  auto other = std::make_shared<RepositoryContext>();
  if (with_token) other->write_token = repository->write_token;
  other->instance_id = id;
  other->partition = repository->partition;
  other->immutable_store = repository->immutable_store;
  other->mutable_store = repository->mutable_store;
  return other;
}

// A second working copy of the same repository at `path`, with records of its own.
InstanceId add_working_copy(const RepositoryContextHandle& repository, const std::filesystem::path& path) {
  const InstanceId id = new_uuid_v7();
  std::filesystem::create_directories(path / ".murv");
  write_text(path / ".murv" / "instance", std::string(reinterpret_cast<const char*>(id.data()), id.size()));
  write_text(path / "file.txt", "work");
  auto registered = run_in_call(register_instance(repository, path.native(), id));
  EXPECT_TRUE(registered) << registered.error().message();
  EXPECT_TRUE(run_in_call(store_current_anchor_branch(as_instance(repository, id), default_branch_id())));
  return id;
}

// Whether the instance still has its branch anchor record.
bool has_branch_anchor(const RepositoryContextHandle& repository, const InstanceId& id) {
  const TypedKey key = instance_record_key("anchor-current-branch", id);
  auto value = run_in_call(repository->mutable_store->load(repository->partition, key.key, key.type));
  return value.has_value();
}

bool still_registered(const RepositoryContextHandle& repository, const InstanceId& id) {
  auto listed = run_in_call(list_instances(repository));
  EXPECT_TRUE(listed);
  return std::any_of(listed->begin(), listed->end(), [&](const InstanceMetadata& m) { return m.instance_id == id; });
}

TEST(InstanceRegistry, CreationRegistersTheWorkingCopyAndItsMetadata) {
  TempDir dir;
  auto repository = create_and_open(dir / "game");
  ASSERT_TRUE(repository);
  auto listed = run_in_call(list_instances(repository));
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].instance_id, repository->instance_id);
  EXPECT_EQ((*listed)[0].path, (dir / "game").native());
  EXPECT_GT((*listed)[0].created, 1'500'000'000'000u);  // milliseconds, not seconds

  auto metadata = run_in_call(load_repository_metadata(repository));
  ASSERT_TRUE(metadata) << metadata.error().message();
  EXPECT_EQ(metadata->name, "game");
  EXPECT_EQ(metadata->description, "a game");
  EXPECT_EQ(metadata->default_branch, default_branch_id());
  EXPECT_EQ(metadata->default_branch_name, "main");
  EXPECT_EQ(metadata->creator, "someone");
}

TEST(InstanceRegistry, ALostInstanceFileIsRecoveredFromTheRegistration) {
  TempDir dir;
  auto repository = create_and_open(dir / "game");
  ASSERT_TRUE(repository);
  const InstanceId id = repository->instance_id;
  repository.reset();
  std::filesystem::remove(dir / "game" / ".murv" / "instance");
  auto reopened = run_in_call(open_repository(std::nullopt, dir / "game", RepositoryAccess::Read));
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ((*reopened)->instance_id, id);
  EXPECT_EQ(*read_id_file(dir / "game" / ".murv" / "instance"), id);
}

TEST(InstanceRegistry, RegisteringAPathRetiresTheOlderInstanceThere) {
  TempDir dir;
  auto repository = create_and_open(dir / "game");
  ASSERT_TRUE(repository);
  const InstanceId older = add_working_copy(repository, dir / "copy");
  const InstanceId newer = add_working_copy(repository, dir / "copy");
  EXPECT_FALSE(still_registered(repository, older));
  EXPECT_TRUE(still_registered(repository, newer));
  EXPECT_FALSE(has_branch_anchor(repository, older));
  EXPECT_TRUE(has_branch_anchor(repository, newer));
}

TEST(InstanceRegistry, PruningRetiresOnlyWhatIsProvablyStale) {
  struct Case {
    const char* name;
    void (*change)(const std::filesystem::path& copy, const std::filesystem::path& elsewhere);
    InstanceStatus status;
    bool retired;
  };
  const std::vector<Case> cases = {
      {"untouched", [](const auto&, const auto&) {}, InstanceStatus::Active, false},
      {"moved away", [](const auto& copy, const auto& elsewhere) { std::filesystem::rename(copy, elsewhere); },
       InstanceStatus::PathMissing, false},
      {"volume not mounted (empty mount point)",
       [](const auto& copy, const auto&) {
         std::filesystem::remove_all(copy);
         std::filesystem::create_directory(copy);
       },
       InstanceStatus::Active, false},
      {"data directory deleted, files kept",
       [](const auto& copy, const auto&) { std::filesystem::remove_all(copy / ".murv"); },
       InstanceStatus::CheckoutMissing, true},
      {"another instance in its place",
       [](const auto& copy, const auto&) { write_text(copy / ".murv" / "instance", std::string(16, 'z')); },
       InstanceStatus::Superseded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto repository = create_and_open(dir / "game");
    ASSERT_TRUE(repository);
    const InstanceId copy = add_working_copy(repository, dir / "copy");
    c.change(dir / "copy", dir / "moved");
    auto listed = run_in_call(list_instances(repository));
    ASSERT_TRUE(listed);
    auto found = std::find_if(listed->begin(), listed->end(), [&](const auto& m) { return m.instance_id == copy; });
    ASSERT_NE(found, listed->end());
    EXPECT_EQ(examine_instance(*found), c.status);
    auto pruned = run_in_call(prune_instances(repository));
    ASSERT_TRUE(pruned) << pruned.error().message();
    EXPECT_EQ(*pruned, c.status == InstanceStatus::Active ? 0u : 1u);
    EXPECT_EQ(still_registered(repository, copy), !c.retired);
    EXPECT_EQ(has_branch_anchor(repository, copy), !c.retired);
    // The own instance is never examined.
    EXPECT_TRUE(still_registered(repository, repository->instance_id));
  }
}

TEST(InstanceRegistry, RegistrationNeedsTheWriteToken) {
  TempDir dir;
  auto repository = create_and_open(dir / "game");
  ASSERT_TRUE(repository);
  auto reader = as_instance(repository, repository->instance_id, false);
  auto refused = run_in_call(register_instance(reader, (dir / "x").native(), new_uuid_v7()));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().holds<error_set::WriteRequired>());
}

TEST(MetadataBlobFormat, RoundTripAndDamage) {
  MetadataBlob blob;
  blob.set_text("name", "game");
  blob.set_u64("created", 1700000000000ull);
  blob.set_text("name", "renamed");
  const auto bytes = blob.encode();
  auto decoded = MetadataBlob::decode(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text("name"), "renamed");
  EXPECT_EQ(decoded->u64("created"), 1700000000000ull);
  EXPECT_EQ(decoded->text("missing"), std::nullopt);
  // A cut inside the header or an entry is refused; one between entries is a shorter blob.
  const std::size_t first_entry_end = 8 + 12 + std::string_view("name").size() + std::string_view("renamed").size();
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    const bool boundary = cut == 8 || cut == first_entry_end;
    EXPECT_EQ(MetadataBlob::decode(std::span(bytes.data(), cut)).has_value(), boundary) << cut;
  }
  auto bad_type = bytes;
  bad_type[16] = 9;
  EXPECT_EQ(MetadataBlob::decode(bad_type).error(), "unknown metadata value type");
}

}  // namespace
}  // namespace murv::revision
