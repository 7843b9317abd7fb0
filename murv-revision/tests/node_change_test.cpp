#include <gtest/gtest.h>

#include "murv-revision/src/node/name_lookup.hpp"
#include "murv-revision/src/diff/node_change.hpp"
#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {
namespace {

NodeChange change(ChangeAction action, std::uint16_t flags, std::string from_path, std::string to_path,
                  std::uint16_t to_node_flags = 0) {
  NodeChange c;
  c.action = action;
  c.flags = flags;
  c.from.mapping.path = shared_repo_path_from_text(from_path);
  c.to.mapping.path = shared_repo_path_from_text(to_path);
  c.to.flags = to_node_flags;
  return c;
}

TEST(InvertChanges, ReversesSwapsAndInverts) {
  std::vector<NodeChange> changes = {
      change(ChangeAction::Add, ChangeFlags::Staged | ChangeFlags::Modify, "", "x"),
      change(ChangeAction::Keep, ChangeFlags::Modify, "y", "y"),
      change(ChangeAction::Delete, ChangeFlags::Dirty, "z", ""),
  };
  invert_changes(changes);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].action, ChangeAction::Add);
  EXPECT_EQ(changes[0].to.mapping.path.text(), "z");
  EXPECT_EQ(changes[1].action, ChangeAction::Keep);
  EXPECT_EQ(changes[1].flags, ChangeFlags::Modify);
  EXPECT_EQ(changes[2].action, ChangeAction::Delete);
  EXPECT_EQ(changes[2].from.mapping.path.text(), "x");
  EXPECT_EQ(changes[2].flags, ChangeFlags::Modify) << "only the modify bit survives";
  EXPECT_EQ(changes[0].flags, 0u);
}

TEST(InvertChanges, SingleRecords) {
  struct Case {
    ChangeAction action;
    std::uint16_t flags;
    std::uint16_t to_node_flags;
    ChangeAction inverted;
  };
  const Case cases[] = {
      {ChangeAction::Copy, 0, 0, ChangeAction::Delete},
      {ChangeAction::Move, ChangeFlags::Merge, 0, ChangeAction::Move},
      {ChangeAction::Graft, 0, 0, ChangeAction::Graft},
      {ChangeAction::Delete, ChangeFlags::Conflict, NodeFlags::StagedDelete, ChangeAction::Delete},
      {ChangeAction::Delete, ChangeFlags::Merge, NodeFlags::StagedDelete, ChangeAction::Add},
      {ChangeAction::Delete, ChangeFlags::Conflict, NodeFlags::Staged, ChangeAction::Add},
  };
  for (const Case& c : cases) {
    std::vector<NodeChange> one = {change(c.action, c.flags, "a", "b", c.to_node_flags)};
    invert_changes(one);
    EXPECT_EQ(one[0].action, c.inverted) << change_action_text(c.action) << " " << c.flags;
    EXPECT_EQ(one[0].from.mapping.path.text(), "b");
    EXPECT_EQ(one[0].flags & ~ChangeFlags::Modify, 0);
  }
  std::vector<NodeChange> none;
  invert_changes(none);
  EXPECT_TRUE(none.empty());
}

TEST(ChangeText, FlagsActionsAndObservedEntries) {
  EXPECT_EQ(change_flags_text(0), "Flags(0x0)");
  EXPECT_EQ(change_flags_text(ChangeFlags::ConflictMine), "Flags(Merge | Conflict | ConflictMine)");
  EXPECT_EQ(change_flags_text(ChangeFlags::Staged | 0x400), "Flags(Staged | 0x400)");
  EXPECT_EQ(change_action_text(ChangeAction::Graft), "Graft");
  EXPECT_EQ(observed_text(std::nullopt), "None");
  EXPECT_EQ(observed_text(FileKind{FileKind::Tag::File, true, 5, 7}),
            "Some(File { executable: true, size: 5, mtime: 7 })");
}

TEST(NameKey, AHashMatchAloneIsNotEnough) {
  const NameKey key("README.md");
  struct Case {
    std::uint64_t stored_hash;
    std::string stored_name;
    bool matches;
  };
  const Case cases[] = {
      {compute_name_hash("readme.MD"), "readme.MD", true},
      {compute_name_hash("README.md"), "README.md", true},
      // A crafted entry carrying the right hash under another name.
      {compute_name_hash("README.md"), "secret.key", false},
      {compute_name_hash("other"), "README.md", false},
  };
  for (const Case& c : cases) EXPECT_EQ(key.matches(c.stored_hash, c.stored_name), c.matches) << c.stored_name;
}

}  // namespace
}  // namespace murv::revision
