#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "murv-revision/src/fs/tree_operations.hpp"
#include "murv-revision/src/node/node_name.hpp"
#include "murv-revision/tests/tree_test_support.hpp"

namespace murv::revision {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run;

std::shared_ptr<const std::vector<std::byte>> bytes_of(const std::string& text) {
  auto bytes = std::make_shared<std::vector<std::byte>>(text.size());
  if (!text.empty()) std::memcpy(bytes->data(), text.data(), text.size());
  return bytes;
}

std::shared_ptr<const std::vector<std::byte>> bytes_of_size(std::size_t size) {
  return std::make_shared<std::vector<std::byte>>(size, std::byte{'x'});
}

void set_mtime(const fs::path& path, long seconds, long microseconds) {
  const struct timeval times[2] = {{seconds, microseconds}, {seconds, microseconds}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(FileTimes, ConvertToWholeMillisecondsSince1970) {
  struct Case {
    std::uint64_t file_time;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0, 0},
      {116444736000000000ull - 1, 0},
      {116444736000000000ull, 0},
      {116444736000000000ull + 15000000, 1500},
      {116444736000000000ull + 15009999, 1500},
      {116444736000000000ull + 15010000, 1501},
  };
  for (const Case& c : cases) EXPECT_EQ(file_time_to_unix_ms(c.file_time), c.expected) << c.file_time;
}

class FileInfo : public testing::WorkingTree {};

TEST_F(FileInfo, ReportsWhatIsUsableAtAPath) {
  put("dir/file.txt", "hello");
  set_mtime(in_tree("dir/file.txt"), 1, 500000);
  testing::write_text(outside() / "secret.txt", "outside");
  link("inside-link", "dir/file.txt");
  link("outside-link", outside() / "secret.txt");
  link("dangling", "nowhere");
  link("dir-link", outside());
  ASSERT_EQ(::mkfifo(in_tree("fifo").c_str(), 0600), 0);

  struct Case {
    std::string path;
    FinalLink link;
    FileKind expected;
  };
  const Case cases[] = {
      {"missing", FinalLink::Follow, FileKind::not_exist()},
      {"dir", FinalLink::Follow, FileKind::directory()},
      {"dir/file.txt", FinalLink::Keep, FileKind::file(5, 1500)},
      {"dir/file.txt", FinalLink::Follow, FileKind::file(5, 1500)},
      {"inside-link", FinalLink::Follow, FileKind::file(5, 1500)},
      {"inside-link", FinalLink::Keep, FileKind::not_exist()},
      {"outside-link", FinalLink::Follow, FileKind::not_exist()},
      {"outside-link", FinalLink::Keep, FileKind::not_exist()},
      {"dangling", FinalLink::Follow, FileKind::not_exist()},
      {"dir-link/secret.txt", FinalLink::Follow, FileKind::not_exist()},
      {"dir-link/secret.txt", FinalLink::Keep, FileKind::not_exist()},
      {"dir/file.txt/below", FinalLink::Follow, FileKind::not_exist()},
      {"fifo", FinalLink::Keep, FileKind::not_exist()},
  };
  for (const Case& c : cases) {
    auto info = run(get_file_info(op(), c.path, c.link));
    ASSERT_TRUE(info.has_value()) << c.path << ": " << info.error().message();
    EXPECT_EQ(*info, c.expected) << c.path << (c.link == FinalLink::Keep ? " (link kept)" : " (link followed)");
  }
  EXPECT_FALSE(op().changed());
}

TEST_F(FileInfo, PathsThatStepOutOfTheTreeAreRefused) {
  testing::write_text(outside() / "secret.txt", "outside");
  for (const std::string path : {"../outside/secret.txt", "a/../../outside/secret.txt", "/etc/passwd", "a//b"}) {
    auto info = run(get_file_info(op(), path));
    EXPECT_FALSE(info.has_value() && info->exists()) << path;
  }
}

TEST_F(FileInfo, ExactCaseAnswersForTheLastComponentOnly) {
  put("Docs/Readme.md", "x");
  EXPECT_TRUE(run(exists_with_exact_case(op(), "Docs/Readme.md")));
  EXPECT_FALSE(run(exists_with_exact_case(op(), "Docs/README.md")));
  EXPECT_FALSE(run(exists_with_exact_case(op(), "Docs/missing")));
}

class Writes : public testing::WorkingTree {};

TEST_F(Writes, WholeFileLimitIsInclusiveAndALargerWriteTouchesNothing) {
  put("big", "old");
  EXPECT_TRUE(run(write_file_bytes(op(), "exact", bytes_of_size(kWholeFileLimit))).has_value());
  EXPECT_EQ(fs::file_size(in_tree("exact")), kWholeFileLimit);
  auto refused = run(write_file_bytes(op(), "big", bytes_of_size(kWholeFileLimit + 1)));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("8388609 bytes exceeds the 8388608 byte whole-file limit"),
            std::string::npos);
  EXPECT_EQ(read_text(in_tree("big")), "old");
}

TEST_F(Writes, ZeroBytesCreateOrTruncate) {
  put("full", "content");
  EXPECT_TRUE(run(write_file_bytes(op(), "full", bytes_of(""))).has_value());
  EXPECT_TRUE(run(write_file_bytes(op(), "new", bytes_of(""))).has_value());
  EXPECT_EQ(fs::file_size(in_tree("full")), 0u);
  EXPECT_EQ(fs::file_size(in_tree("new")), 0u);
}

TEST_F(Writes, NeverWriteThroughALinkOutOfTheTree) {
  testing::write_text(outside() / "secret.txt", "outside");
  link("file-link", outside() / "secret.txt");
  link("dir-link", outside());
  ASSERT_EQ(::mkfifo(in_tree("fifo").c_str(), 0600), 0);
  for (const std::string path : {"file-link", "dir-link/secret.txt", "dir-link/new.txt", "fifo"}) {
    op().mark_changed();
    auto written = run(write_file_bytes(op(), path, bytes_of("overwritten")));
    EXPECT_FALSE(written.has_value()) << path;
  }
  EXPECT_EQ(read_text(outside() / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside() / "new.txt"));
  EXPECT_TRUE(fs::is_symlink(in_tree("file-link")));
}

TEST_F(Writes, DirectoriesAreNeverCreatedThroughALink) {
  link("dir-link", outside());
  auto made = run(create_directory(op(), "dir-link/inner"));
  EXPECT_FALSE(made.has_value());
  EXPECT_FALSE(fs::exists(outside() / "inner"));
  EXPECT_TRUE(run(create_directory(op(), "a/b/c")).has_value());
  EXPECT_TRUE(run(create_directory(op(), "a/b/c")).has_value());
  EXPECT_TRUE(fs::is_directory(in_tree("a/b/c")));
}

TEST_F(Writes, CopyKeepsContentAndRefusesLinks) {
  put("a.txt", "alpha");
  ::chmod(in_tree("a.txt").c_str(), 0750);
  testing::write_text(outside() / "secret.txt", "outside");
  link("secret-link", outside() / "secret.txt");
  EXPECT_TRUE(run(copy_path(op(), "a.txt", "b.txt")).has_value());
  EXPECT_EQ(read_text(in_tree("b.txt")), "alpha");
  EXPECT_EQ(fs::status(in_tree("b.txt")).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_FALSE(run(copy_path(op(), "secret-link", "c.txt")).has_value());
  EXPECT_FALSE(run(copy_path(op(), "a.txt", "secret-link")).has_value());
  EXPECT_EQ(read_text(outside() / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(in_tree("c.txt")));
}

TEST_F(Writes, EveryChangingOperationSetsTheMarkEvenWhenItFails) {
  struct Case {
    const char* name;
    std::function<base::Task<FsResult<void>>(FilesystemOperation&)> call;
  };
  const Case cases[] = {
      {"create_directory", [](FilesystemOperation& o) { return create_directory(o, "../x"); }},
      {"set_executable", [](FilesystemOperation& o) { return set_executable(o, "x", true); }},
      {"write_file_bytes", [](FilesystemOperation& o) { return write_file_bytes(o, "../x", bytes_of("")); }},
      {"copy_path", [](FilesystemOperation& o) { return copy_path(o, "missing", "x"); }},
      {"rename_path", [](FilesystemOperation& o) { return rename_path(o, "missing", "x"); }},
      {"remove_path", [](FilesystemOperation& o) { return remove_path(o, "missing"); }},
      {"remove_with_write_permission", [](FilesystemOperation& o) { return remove_with_write_permission(o, "x"); }},
  };
  for (const Case& c : cases) {
    FilesystemOperation fresh(root());
    run(c.call(fresh));
    EXPECT_TRUE(fresh.changed()) << c.name;
  }
}

TEST_F(Writes, ExecutableBitIsAppliedOnlyWhereItIsKnownAndDiffers) {
  struct Case {
    FileKind current;
    std::uint32_t mode;
    bool marks;
  };
  FileKind known_off = FileKind::file(1, 1);
  known_off.executable = false;
  const Case cases[] = {
      {FileKind::file(1, 1), 1, false},  // the OS provider does not know the flag
      {FileKind::directory(), 1, false},
      {known_off, 0, false},
      {known_off, 1, true},
  };
  for (const Case& c : cases) {
    FilesystemOperation fresh(root());
    EXPECT_TRUE(run(apply_executable_bit(fresh, "f", c.mode, c.current)).has_value());
    EXPECT_EQ(fresh.changed(), c.marks);
  }
}

class Renames : public testing::WorkingTree {};

TEST_F(Renames, FileOntoFileReplacesIt) {
  put("a", "new");
  put("b", "old");
  ASSERT_TRUE(run(rename_path(op(), "a", "b")).has_value());
  EXPECT_FALSE(fs::exists(in_tree("a")));
  EXPECT_EQ(read_text(in_tree("b")), "new");
}

TEST_F(Renames, FileAndDirectoryNeverReplaceEachOther) {
  put("file", "f");
  put("dir/inner", "i");
  put("full/inner", "i");
  for (auto [from, to] : {std::pair{"file", "full"}, std::pair{"full", "file"}}) {
    auto moved = run(rename_path(op(), from, to));
    ASSERT_FALSE(moved.has_value()) << from;
    EXPECT_EQ(moved.error().message(), "Unable to rename, file/directory mismatch");
  }
  EXPECT_EQ(read_text(in_tree("file")), "f");
  EXPECT_EQ(read_text(in_tree("full/inner")), "i");
}

TEST_F(Renames, AMissingSourceFails) {
  auto moved = run(rename_path(op(), "missing", "b"));
  ASSERT_FALSE(moved.has_value());
  EXPECT_NE(moved.error().message().find("No such file"), std::string::npos);
}

TEST_F(Renames, DirectoryOntoDirectoryMergesWithTheSourceWinning) {
  put("src/a", "src-a");
  put("src/sub/b", "src-b");
  put("src/.hidden", "h");
  put("dst/a", "dst-a");
  put("dst/keep", "k");
  put("dst/sub/c", "dst-c");
  ASSERT_TRUE(run(rename_path(op(), "src", "dst")).has_value());
  EXPECT_FALSE(fs::exists(in_tree("src")));
  EXPECT_EQ(read_text(in_tree("dst/a")), "src-a");
  EXPECT_EQ(read_text(in_tree("dst/sub/b")), "src-b");
  EXPECT_EQ(read_text(in_tree("dst/sub/c")), "dst-c");
  EXPECT_EQ(read_text(in_tree("dst/keep")), "k");
  EXPECT_EQ(read_text(in_tree("dst/.hidden")), "h");
}

TEST_F(Renames, ALinkMovesAsItselfAndNothingMovesThroughOne) {
  testing::write_text(outside() / "secret.txt", "outside");
  link("dir-link", outside());
  ASSERT_TRUE(run(rename_path(op(), "dir-link", "moved-link")).has_value());
  EXPECT_TRUE(fs::is_symlink(in_tree("moved-link")));
  EXPECT_EQ(read_text(outside() / "secret.txt"), "outside");
  put("mine", "m");
  EXPECT_FALSE(run(rename_path(op(), "mine", "moved-link/mine")).has_value());
  EXPECT_FALSE(run(rename_path(op(), "moved-link/secret.txt", "stolen")).has_value());
  EXPECT_FALSE(fs::exists(outside() / "mine"));
  EXPECT_EQ(read_text(outside() / "secret.txt"), "outside");
}

TEST_F(Renames, OnlyTheLetterCaseChanges) {
  put("readme.md", "r");
  ASSERT_TRUE(run(rename_path(op(), "readme.md", "README.md")).has_value());
  EXPECT_EQ(read_text(in_tree("README.md")), "r");
  EXPECT_FALSE(fs::exists(in_tree("readme.md")));
}

class Removals : public testing::WorkingTree {};

TEST_F(Removals, AMissingPathIsAlreadyRemoved) {
  EXPECT_TRUE(run(remove_path(op(), "missing")).has_value());
  EXPECT_TRUE(run(remove_with_write_permission(op(), "missing/below")).has_value());
}

TEST_F(Removals, OnlyTheTreeRemovalEmptiesADirectory) {
  put("dir/file", "f");
  auto refused = run(remove_path(op(), "dir"));
  EXPECT_FALSE(refused.has_value());
  EXPECT_TRUE(fs::exists(in_tree("dir/file")));
  EXPECT_TRUE(run(remove_with_write_permission(op(), "dir")).has_value());
  EXPECT_FALSE(fs::exists(in_tree("dir")));
  put("file", "f");
  EXPECT_TRUE(run(remove_path(op(), "file")).has_value());
  EXPECT_FALSE(fs::exists(in_tree("file")));
}

TEST_F(Removals, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  testing::write_text(outside() / "keep/secret.txt", "outside");
  link("dir-link", outside() / "keep");
  link("file-link", outside() / "keep/secret.txt");
  put("tree/a", "a");
  link("tree/inner-link", outside() / "keep");
  // Through a link nothing is found to remove.
  EXPECT_TRUE(run(remove_path(op(), "dir-link/secret.txt")).has_value());
  EXPECT_TRUE(run(remove_with_write_permission(op(), "dir-link/secret.txt")).has_value());
  EXPECT_TRUE(fs::exists(outside() / "keep/secret.txt"));
  EXPECT_TRUE(run(remove_with_write_permission(op(), "dir-link")).has_value());
  EXPECT_TRUE(run(remove_path(op(), "file-link")).has_value());
  EXPECT_TRUE(run(remove_with_write_permission(op(), "tree")).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(in_tree("dir-link"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(in_tree("file-link"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(in_tree("tree"))));
  EXPECT_EQ(read_text(outside() / "keep/secret.txt"), "outside");
}

TEST_F(Removals, ReadOnlyEntriesGoOnTheRetry) {
  put("locked/file", "f");
  ::chmod(in_tree("locked").c_str(), 0555);
  // The directory's own removal needs nothing of its bits; what is inside it does.
  EXPECT_TRUE(run(remove_with_write_permission(op(), "locked")).has_value());
  EXPECT_FALSE(fs::exists(in_tree("locked")));
  put("ro", "r");
  ::chmod(in_tree("ro").c_str(), 0444);
  EXPECT_TRUE(run(remove_path(op(), "ro")).has_value());
  EXPECT_FALSE(fs::exists(in_tree("ro")));
}

class Listings : public testing::WorkingTree {
 protected:
  std::vector<DirectoryEntry> list_all(const std::string& directory) {
    auto stream = run(list_directory(op(), directory));
    EXPECT_TRUE(stream.has_value());
    std::vector<DirectoryEntry> entries;
    for (;;) {
      auto next = run(stream->next());
      EXPECT_TRUE(next.has_value());
      if (!next || !next->has_value()) break;
      entries.push_back(std::move(**next));
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return entries;
  }
};

TEST_F(Listings, FilesAndDirectoriesOnlyWithTheirKinds) {
  put("d/file.txt", "12345");
  set_mtime(in_tree("d/file.txt"), 1, 500000);
  fs::create_directories(in_tree("d/sub"));
  link("d/link-to-file", "file.txt");
  link("d/link-to-dir", "sub");
  ASSERT_EQ(::mkfifo(in_tree("d/fifo").c_str(), 0600), 0);
  auto entries = list_all("d");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "file.txt");
  EXPECT_EQ(entries[0].kind, FileKind::file(5, 1500));
  EXPECT_EQ(entries[0].name_hash, compute_name_hash("FILE.TXT"));
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_EQ(entries[1].kind, FileKind::directory());
  EXPECT_TRUE(list_all("d/sub").empty());
}

TEST_F(Listings, FilesBefore1970HaveTimeZero) {
  put("old", "x");
  set_mtime(in_tree("old"), -100, 0);
  auto entries = list_all("");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind.mtime, 0u);
}

TEST_F(Listings, ANameThatIsNotTextFailsThatStepOnly) {
  put("dir/a", "a");
  put(std::string("dir/bad\xFF"), "b");
  put("dir/c", "c");
  auto stream = run(list_directory(op(), "dir"));
  ASSERT_TRUE(stream.has_value());
  int good = 0, bad = 0;
  for (;;) {
    auto next = run(stream->next());
    if (!next) {
      ++bad;
      EXPECT_EQ(next.error().message(), "A directory entry names what is not text: bad\xEF\xBF\xBD");
      continue;
    }
    if (!next->has_value()) break;
    ++good;
  }
  EXPECT_EQ(good, 2);
  EXPECT_EQ(bad, 1);
  EXPECT_FALSE(run(list_case_variants(op(), "dir", "a")).has_value());
}

TEST_F(Listings, ListingAFileOrALinkFails) {
  put("file", "f");
  link("dir-link", outside());
  EXPECT_FALSE(run(list_directory(op(), "file")).has_value());
  EXPECT_FALSE(run(list_directory(op(), "dir-link")).has_value());
}

TEST_F(Listings, CaseVariantsMatchFilesAndDirectoriesAlike) {
  put("Readme.md", "1");
  put("README.MD", "2");
  put("other", "3");
  fs::create_directories(in_tree("Docs"));
  auto both = run(list_case_variants(op(), "", "readme.md"));
  ASSERT_TRUE(both.has_value());
  std::sort(both->begin(), both->end());
  EXPECT_EQ(*both, (std::vector<std::string>{"README.MD", "Readme.md"}));
  auto directory = run(list_case_variants(op(), "", "DOCS"));
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, std::vector<std::string>{"Docs"});
  auto none = run(list_case_variants(op(), "Docs", "x"));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

class CaseVariations : public testing::WorkingTree {};

TEST_F(CaseVariations, ResolvesEachComponentAsSpelledOnDisk) {
  put("src/Main.c", "m");
  put("a.txt", "1");
  put("A.TXT", "2");
  put("only/docs/readme.md", "d");
  fs::create_directories(in_tree("only/Docs"));
  put("both/docs/readme.md", "1");
  put("both/Docs/readme.md", "2");
  struct Case {
    std::string base;
    std::string path;
    std::optional<std::string> resolved;
    std::string error;
  };
  const Case cases[] = {
      {"", "src/Main.c", "src/Main.c", ""},
      {"", "SRC/main.c", "src/Main.c", ""},
      {"", "", "", ""},
      {"src", "MAIN.C", "Main.c", ""},
      {"", "src/missing.c", std::nullopt, "Matching file not found"},
      {"", "a.txt", "a.txt", ""},
      {"", "a.Txt", std::nullopt, "Ambiguous case variations for path a.Txt"},
      {"only", "DOCS/readme.md", "docs/readme.md", ""},
      {"both", "DOCS/readme.md", std::nullopt, "Ambiguous case variations found for path DOCS/readme.md"},
      {"both", "DOCS/missing", std::nullopt, "Matching file not found"},
  };
  for (const Case& c : cases) {
    auto found = run(find_case_variations(op(), c.base, c.path));
    if (c.resolved) {
      ASSERT_TRUE(found.has_value()) << c.path << ": " << found.error().to_string();
      EXPECT_EQ(*found, *c.resolved) << c.path;
    } else {
      ASSERT_FALSE(found.has_value()) << c.path;
      EXPECT_EQ(found.error().to_string(), c.error) << c.path;
    }
  }
}

TEST_F(CaseVariations, AKnownPrefixIsTakenAsGiven) {
  put("src/Main.c", "m");
  // The mapping is trusted: a prefix it names is never checked against the disk.
  const std::map<std::string, std::string> known{{"SRC", "src"}};
  auto found = run(find_case_variations(op(), "", "SRC/main.c", &known));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "src/Main.c");
  const std::map<std::string, std::string> whole{{"SRC/main.c", "src/Main.c"}};
  fs::remove(in_tree("src/Main.c"));
  auto trusted = run(find_case_variations(op(), "", "SRC/main.c", &whole));
  ASSERT_TRUE(trusted.has_value());
  EXPECT_EQ(*trusted, "src/Main.c");
}

}  // namespace
}  // namespace murv::revision
