#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "murv-storage/src/pack/level_file.hpp"
#include "murv-storage/src/pack/packfile_format.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::storage {
namespace {

using testing::append_u32;
using testing::read_bytes;
using testing::run;
using testing::TempDir;
using testing::write_bytes;

std::vector<std::uint8_t> level_bytes(std::uint32_t magic, std::uint32_t version, std::uint32_t level,
                                      std::size_t extra = 0) {
  std::vector<std::uint8_t> out;
  append_u32(out, magic);
  append_u32(out, version);
  append_u32(out, level);
  append_u32(out, 0);
  out.resize(out.size() + extra, 0xAB);
  return out;
}

TEST(PackfileName, ParsesOnlyUnsigned32BitDecimalNames) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {"1", 1},          {"10", 10},        {"+5", 5},           {"007", 7},       {"0", 0},
      {"4294967295", 4294967295u},          {"4294967296", std::nullopt},          {"", std::nullopt},
      {"+", std::nullopt}, {"notes", std::nullopt}, {"1a", std::nullopt}, {"-1", std::nullopt},
      {"++1", std::nullopt}, {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_packfile_name(c.name), c.id) << c.name;
  EXPECT_EQ(packfile_name(12), "12");
}

TEST(PackfileName, FullAtThreeGibibytes) {
  EXPECT_FALSE(packfile_is_full(0xBFFFFFFFULL));
  EXPECT_TRUE(packfile_is_full(0xC0000000ULL));
  EXPECT_TRUE(packfile_is_full(0xC0000000ULL + 262144));
}

TEST(LevelHeader, EncodesLvnoVersionLevelAndZero) {
  const auto header = encode_level_header(32);
  std::vector<std::uint8_t> bytes(16);
  std::memcpy(bytes.data(), header.data(), 16);
  EXPECT_EQ(bytes, level_bytes(0x4F4E564C, 1, 32));
  EXPECT_EQ(std::memcmp(header.data(), "LVNO", 4), 0);
}

TEST(LevelHeader, DecodeVerdicts) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> level;
    io::IoErrorKind kind;
    std::string_view message;
  };
  auto short_file = level_bytes(0x4F4E564C, 1, 64);
  short_file.resize(15);
  const Case cases[] = {
      {level_bytes(0x4F4E564C, 1, 64), 64, {}, ""},
      {level_bytes(0x4F4E564C, 1, 64, 4), 64, {}, ""},
      {level_bytes(0x4F4E564C, 1, 7), 7, {}, ""},
      {short_file, std::nullopt, io::IoErrorKind::UnexpectedEof, "level header file is 15 bytes, expected 16"},
      {level_bytes(0, 1, 64), std::nullopt, io::IoErrorKind::InvalidData,
       "level header file has invalid magic 0x00000000, expected 0x4f4e564c"},
      {level_bytes(0x4F4E564C, 2, 64), std::nullopt, io::IoErrorKind::InvalidData,
       "level header file has unsupported version 2, expected 1"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_level_header(std::as_bytes(std::span<const std::uint8_t>(c.bytes)));
    if (c.level) {
      ASSERT_TRUE(decoded) << decoded.error().to_string();
      EXPECT_EQ(*decoded, *c.level);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().kind(), c.kind);
      EXPECT_EQ(decoded.error().to_string(), c.message);
    }
  }
}

TEST(BucketOf, FollowsTheGroupLevel) {
  struct Case {
    std::uint64_t level;
    std::uint8_t byte1;
    std::uint32_t bucket;
  };
  const Case cases[] = {
      {0, 0xFF, 0},   {1, 0xFF, 0},    {32, 0x00, 0},   {32, 0x07, 0},  {32, 0x08, 1},  {32, 0xFF, 31},
      {64, 0xFF, 63}, {128, 0x81, 64}, {256, 0xAB, 0xAB}, {512, 0xAB, 0xAB},
      // A level that is not a power of two keeps every bucket below it.
      {100, 0xFF, 63},
  };
  for (const auto& c : cases) EXPECT_EQ(bucket_of(c.level, c.byte1), c.bucket) << c.level << " " << int(c.byte1);
  for (auto [recorded, level] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {1, 1}, {31, 16}, {32, 32}, {300, 256}}) {
    EXPECT_EQ(normalized_level(recorded), level) << recorded;
  }
}

TEST(BucketFileName, MarksAGroupAsHoldingBuckets) {
  struct Case {
    std::string_view name;
    bool bucket;
  };
  const Case cases[] = {
      {"index_07", true},     {"index_07.tmp", true},     {"index_07.new.tmp", true}, {"index_", true},
      {"index_07.new", false}, {"index", false},           {"level", false},           {"pack", false},
      {"index_\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_bucket_file_name(c.name), c.bucket) << c.name;
}

TEST(LevelMarker, ReadsTheGroupDirectory) {
  TempDir dir;
  struct Case {
    std::vector<std::string> files;
    LevelMarker marker;
  };
  const Case cases[] = {
      {{}, LevelMarker::absent()},
      {{"index_07.new"}, LevelMarker::absent()},
      {{"index_07.new", "index_07.new.tmp"}, LevelMarker::unmarked()},
      {{"index_00"}, LevelMarker::unmarked()},
      {{"pack"}, LevelMarker::absent()},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto group = dir / std::to_string(n++);
    std::filesystem::create_directories(group);
    for (const auto& file : c.files) write_bytes(group / file, {1, 2, 3});
    auto marker = run(read_level_marker(group));
    ASSERT_TRUE(marker);
    EXPECT_EQ(*marker, c.marker) << n;
  }
  EXPECT_EQ(*run(read_level_marker(dir / "missing")), LevelMarker::absent());

  const auto marked = dir / "marked";
  write_bytes(marked / "level", level_bytes(0x4F4E564C, 1, 64));
  write_bytes(marked / "index_00", {1});
  EXPECT_EQ(*run(read_level_marker(marked)), LevelMarker::marked(64));

  const auto broken = dir / "broken";
  write_bytes(broken / "level", level_bytes(0x4F4E564C, 2, 64));
  EXPECT_FALSE(run(read_level_marker(broken)));
}

TEST(LevelFile, WriteLeavesNoTemporaryAndReadsBack) {
  TempDir dir;
  for (bool sync : {false, true}) {
    const auto path = dir / (sync ? "synced" : "plain");
    ASSERT_TRUE(run(write_level_header(path, 128, sync)));
    EXPECT_EQ(read_bytes(path), level_bytes(0x4F4E564C, 1, 128));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    auto level = run(read_level_header(path));
    ASSERT_TRUE(level);
    EXPECT_EQ(*level, std::optional<std::uint32_t>(128));
  }
  EXPECT_EQ(*run(read_level_header(dir / "absent")), std::nullopt);
}

TEST(RecoverPendingLevel, MovesNewFilesWritesMarkerAndRemovesPending) {
  TempDir dir;
  const auto group = dir / "index" / "05";
  write_bytes(group / "level", level_bytes(0x4F4E564C, 1, 1));
  write_bytes(group / "level.pending", level_bytes(0x4F4E564C, 1, 32));
  write_bytes(group / "index_00", {0xAA});
  for (const char* name : {"index_00.new", "index_05.new", "index_1f.new"}) write_bytes(group / name, {0xBB});
  // Beyond the pending level: not part of the change.
  write_bytes(group / "index_20.new", {0xCC});

  testing::LogCapture logs;
  auto first = run(recover_pending_level(group, true));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::optional<std::uint32_t>(32));
  for (const char* name : {"index_00", "index_05", "index_1f"}) {
    EXPECT_EQ(read_bytes(group / name), std::vector<std::uint8_t>{0xBB}) << name;
    EXPECT_FALSE(std::filesystem::exists(group / (std::string(name) + ".new")));
  }
  EXPECT_TRUE(std::filesystem::exists(group / "index_20.new"));
  EXPECT_EQ(read_bytes(group / "level"), level_bytes(0x4F4E564C, 1, 32));
  EXPECT_FALSE(std::filesystem::exists(group / "level.pending"));
  EXPECT_FALSE(logs.contains("Recovery rename"));

  auto second = run(recover_pending_level(group, true));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::nullopt);
  EXPECT_EQ(read_bytes(group / "level"), level_bytes(0x4F4E564C, 1, 32));
}

TEST(ScanGroupLevel, MissingDirectoryIsAbsentAndPendingChangeIsCompleted) {
  TempDir dir;
  auto missing = run(scan_group_level(3, dir / "nope"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->group, 3u);
  EXPECT_EQ(missing->marker, LevelMarker::absent());

  const auto group = dir / "g";
  write_bytes(group / "level.pending", level_bytes(0x4F4E564C, 1, 64));
  write_bytes(group / "index_02.new", {1});
  auto scanned = run(scan_group_level(9, group));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->marker, LevelMarker::marked(64));
  EXPECT_TRUE(std::filesystem::exists(group / "index_02"));

  const auto bad = dir / "bad";
  write_bytes(bad / "level.pending", {1, 2});
  auto failed = run(scan_group_level(1, bad));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("Failed to recover pending level transition for group"), std::string::npos);
}

TEST(WriteMissingLevelMarker, WritesOnlyForAnUnmarkedGroupBelow256) {
  TempDir dir;
  struct Case {
    std::uint64_t disk_level;
    std::uint64_t level;
    bool written;
  };
  const Case cases[] = {{0, 32, true}, {0, 1, true}, {0, 256, false}, {32, 64, false}};
  std::uint32_t group = 0;
  for (const auto& c : cases) {
    std::atomic<std::uint64_t> disk_level{c.disk_level};
    std::filesystem::create_directories(group_directory(dir.path(), group));
    run(write_missing_level_marker(dir.path(), group, disk_level, c.level, true));
    const auto marker = group_directory(dir.path(), group) / "level";
    EXPECT_EQ(std::filesystem::exists(marker), c.written) << group;
    EXPECT_EQ(disk_level.load(), c.written ? c.level : c.disk_level);
    if (c.written) {
      EXPECT_EQ(read_bytes(marker), level_bytes(0x4F4E564C, 1, static_cast<std::uint32_t>(c.level)));
    }
    ++group;
  }
}

TEST(WriteMissingLevelMarker, FailureIsLoggedAndLeavesTheGroupUnmarked) {
  TempDir dir;
  // A file where the group directory should be makes the write fail.
  write_bytes(dir / "index", {1});
  testing::LogCapture logs;
  std::atomic<std::uint64_t> disk_level{0};
  run(write_missing_level_marker(dir.path(), 7, disk_level, 32, false));
  EXPECT_EQ(disk_level.load(), 0u);
  EXPECT_EQ(logs.count(base::LogLevel::Warn, "Failed to write level marker for group 7: "), 1u);
}

}  // namespace
}  // namespace murv::storage
