#include <sys/stat.h>

#include "murv-revision/src/fs/compare_file.hpp"
#include "murv-revision/src/object/object_options.hpp"
#include "murv-revision/tests/revision_test_support.hpp"
#include "murv-revision/tests/tree_test_support.hpp"

namespace murv::revision {
namespace {

namespace fs = std::filesystem;
using testing::memory_repository;
using testing::run_in_call;

class FileAgainstNode : public tree_testing::WorkingTree {
 protected:
  Node stored_node(const std::string& relative) {
    auto address = run_in_call(store_file(repository_, in_tree(relative), storage::Context{},
                                          object_write_options(*repository_, ObjectKind::FileContent)));
    EXPECT_TRUE(address) << address.error().debug_text();
    Node node;
    node.flags = NodeFlags::File;
    node.size = fs::file_size(in_tree(relative));
    node.address = address.value_or(Address{});
    return node;
  }
  FileCheck check(const std::string& relative, const Node& node, std::uint64_t recorded = 0, KnownHash digest = {},
                  std::optional<std::uint64_t> size = std::nullopt, std::uint64_t mtime = 1234) {
    auto answer = run_in_call(check_file_against_node(mtime, size.value_or(node.size), repository_, node, relative,
                                                      op(), digest, recorded));
    EXPECT_TRUE(answer) << answer.error().debug_text();
    return answer.value_or(FileCheck::Unreadable);
  }

  RepositoryContextHandle repository_ = memory_repository();
};

TEST_F(FileAgainstNode, DecidesWithoutReadingWhereItCan) {
  put("a.txt", "same content");
  const Node node = stored_node("a.txt");
  Node zero = node;
  zero.address = Address{};
  KnownHash known{node.address.hash, 0};
  KnownHash wrong{storage::Hash{}, 0};
  wrong.hash[0] = 1;
  // The file is replaced by something unreadable: every answer below is given without a read.
  fs::remove(in_tree("a.txt"));
  ASSERT_EQ(::mkfifo(in_tree("a.txt").c_str(), 0600), 0);
  EXPECT_EQ(check("a.txt", node, 0, {}, node.size + 1), FileCheck::SizeDiffers);
  EXPECT_EQ(check("a.txt", node, 1234), FileCheck::MtimeUnchanged);
  EXPECT_EQ(check("a.txt", zero), FileCheck::ContentDiffers);
  EXPECT_EQ(check("a.txt", node, 0, known), FileCheck::ContentIdentical);
  EXPECT_EQ(check("a.txt", node, 0, wrong), FileCheck::ContentDiffers);
  Node empty;
  empty.flags = NodeFlags::File;
  EXPECT_EQ(check("a.txt", empty), FileCheck::ContentIdentical);
  Node empty_with_hash = empty;
  empty_with_hash.address.hash[0] = 7;
  EXPECT_EQ(check("a.txt", empty_with_hash), FileCheck::ContentDiffers);
}

TEST_F(FileAgainstNode, ComparesContentOtherwise) {
  put("a.txt", "same content");
  const Node node = stored_node("a.txt");
  EXPECT_EQ(check("a.txt", node), FileCheck::ContentIdentical);
  put("a.txt", "sane content");
  EXPECT_EQ(check("a.txt", node), FileCheck::ContentDiffers);
}

TEST_F(FileAgainstNode, NeverReadsThroughALinkOrFromAFifo) {
  put("a.txt", "same content");
  const Node node = stored_node("a.txt");
  tree_testing::write_text(outside() / "copy.txt", "same content");
  fs::remove(in_tree("a.txt"));
  link("a.txt", outside() / "copy.txt");
  EXPECT_EQ(check("a.txt", node), FileCheck::Unreadable);
  link("dir-link", outside());
  EXPECT_EQ(check("dir-link/copy.txt", node), FileCheck::Unreadable);
  ASSERT_EQ(::mkfifo(in_tree("fifo").c_str(), 0600), 0);
  EXPECT_EQ(check("fifo", node), FileCheck::Unreadable);
  EXPECT_EQ(check("missing", node), FileCheck::Unreadable);
}

}  // namespace
}  // namespace murv::revision
