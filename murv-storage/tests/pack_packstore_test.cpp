#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/pack/packfile_format.hpp"
#include "murv-storage/src/pack/packstore.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::storage {
namespace {

using testing::read_bytes;
using testing::run;
using testing::TempDir;
using testing::write_bytes;

Bytes bytes_of(std::string_view text) {
  return Bytes::copy_of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string text_of(const Bytes& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

template <typename R>
std::string error_text(const R& result) {
  return result ? std::string() : result.error().message();
}

void make_sparse(const std::filesystem::path& path, std::uint64_t size) {
  write_bytes(path, {});
  std::filesystem::resize_file(path, size);
}

class PackstoreKinds : public ::testing::TestWithParam<bool> {
 protected:
  bool on_disk() const { return GetParam(); }
  std::unique_ptr<Packstore> make(std::uint32_t writable_target = 1) {
    if (on_disk()) return std::make_unique<Packstore>(dir_ / "pack", writable_target);
    return std::make_unique<Packstore>(std::nullopt, writable_target);
  }
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Pack, PackstoreKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnDisk" : "InMemory"; });

TEST_P(PackstoreKinds, AppendsBackToBackAndReadsBack) {
  auto pack = make();
  auto first = run(pack->store(bytes_of("abc")));
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_EQ(*first, (StoreLocation{1, 0}));
  auto second = run(pack->store(bytes_of("defgh")));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (StoreLocation{1, 3}));

  EXPECT_EQ(text_of(*run(pack->read(1, 0, 3))), "abc");
  EXPECT_EQ(text_of(*run(pack->read(1, 3, 5))), "defgh");
  EXPECT_EQ(*run(pack->total_size()), 8u);
  if (on_disk()) {
    const auto file = read_bytes(dir_ / "pack" / "1");
    EXPECT_EQ(std::string(file.begin(), file.end()), "abcdefgh");
  }
}

TEST_P(PackstoreKinds, ReadBoundaries) {
  auto pack = make();
  ASSERT_TRUE(run(pack->store(bytes_of("0123456789"))));

  auto empty = run(pack->read(0, 0, 0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  struct Case {
    std::uint32_t pack_file;
    std::uint32_t offset;
    std::uint32_t size;
    std::string_view result;  // the bytes read, or the error text
    bool ok;
  };
  const std::string_view beyond =
      on_disk() ? "Failed reading from packstore file" : "Failed reading from packstore buffer, boundary violation";
  const Case cases[] = {
      {1, 6, 4, "6789", true},
      {1, 0, 10, "0123456789", true},
      {1, 7, 4, beyond, false},
      {0, 0, 1, "Invalid packfile", false},
      {2, 0, 1, "Invalid packfile", false},
  };
  for (const auto& c : cases) {
    auto read = run(pack->read(c.pack_file, c.offset, c.size));
    EXPECT_EQ(read.has_value(), c.ok) << c.pack_file << "/" << c.offset;
    if (read) {
      EXPECT_EQ(text_of(*read), c.result);
    } else {
      EXPECT_NE(read.error().message().find(c.result), std::string::npos) << read.error().message();
    }
  }

  std::vector<std::uint8_t> destination(8, 0xEE);
  ASSERT_TRUE(run(pack->read_into(1, 2, 3, destination)));
  EXPECT_EQ(destination, (std::vector<std::uint8_t>{'2', '3', '4', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  std::vector<std::uint8_t> small(2);
  EXPECT_EQ(error_text(run(pack->read_into(1, 0, 3, small))), "Destination buffer is smaller than the payload to read");
  EXPECT_TRUE(run(pack->read_into(0, 0, 0, small)));
}

TEST_P(PackstoreKinds, EmptyPayloadIsRefusedBeforeAnythingIsTouched) {
  auto pack = make();
  EXPECT_EQ(error_text(run(pack->store(Bytes()))), "Failed to store invalid zero sized buffer");
  EXPECT_EQ(run(pack->packfile_count()), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pack"));
}

TEST_P(PackstoreKinds, RetiringTheWritablePackfileOpensAFreshOneAtOnce) {
  auto pack = make();
  ASSERT_TRUE(run(pack->store(bytes_of("x"))));
  run(pack->retire_writable_packfile(1));
  EXPECT_EQ(run(pack->writable_ids()), std::vector<std::uint32_t>{2});
  EXPECT_EQ(run(pack->packfile_count()), 2u);
  EXPECT_EQ(*run(pack->store(bytes_of("yz"))), (StoreLocation{2, 0}));
  EXPECT_EQ(text_of(*run(pack->read(1, 0, 1))), "x");
  if (on_disk()) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / "pack" / "2"));
  }

  // An id that is not writable changes nothing while the writable list is full.
  run(pack->retire_writable_packfile(1));
  EXPECT_EQ(run(pack->writable_ids()), std::vector<std::uint32_t>{2});
  EXPECT_EQ(run(pack->packfile_count()), 2u);
}

TEST_P(PackstoreKinds, ConcurrentAppendsLandAtDistinctPlaces) {
  auto pack = make(2);
  constexpr int kTasks = 16;
  constexpr int kEach = 50;
  auto appends = [&]() -> base::Task<std::vector<std::pair<std::string, StoreLocation>>> {
    base::JoinSet<std::vector<std::pair<std::string, StoreLocation>>> set;
    for (int t = 0; t < kTasks; ++t) {
      set.spawn([](Packstore* pack, int t) -> base::Task<std::vector<std::pair<std::string, StoreLocation>>> {
        std::vector<std::pair<std::string, StoreLocation>> mine;
        for (int i = 0; i < kEach; ++i) {
          std::string text = "task" + std::to_string(t) + "-" + std::to_string(i) + std::string(t + i % 7, '.');
          auto location = co_await pack->store(bytes_of(text));
          EXPECT_TRUE(location);
          if (location) mine.emplace_back(std::move(text), *location);
        }
        co_return mine;
      }(pack.get(), t));
    }
    std::vector<std::pair<std::string, StoreLocation>> all;
    while (auto done = co_await set.join_next()) {
      for (auto& item : base::unwrap_join(std::move(*done))) all.push_back(std::move(item));
    }
    co_return all;
  };
  const auto all = run(appends());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kTasks * kEach));
  std::set<std::pair<std::uint32_t, std::uint32_t>> places;
  for (const auto& [text, location] : all) {
    EXPECT_TRUE(places.emplace(location.pack_file, location.pack_offset).second);
    auto read = run(pack->read(location.pack_file, location.pack_offset, static_cast<std::uint32_t>(text.size())));
    ASSERT_TRUE(read);
    EXPECT_EQ(text_of(*read), text);
  }
}

TEST(Packstore, ScanFillsGapsWithEmptyPackfiles) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  write_bytes(pack_dir / "1", {1, 1});
  write_bytes(pack_dir / "2", {2});
  write_bytes(pack_dir / "5", {5, 5, 5});
  Packstore pack(pack_dir);
  ASSERT_TRUE(run(pack.load()));
  EXPECT_EQ(run(pack.packfile_count()), 5u);
  EXPECT_EQ(run(pack.writable_ids()), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  for (const char* gap : {"3", "4"}) EXPECT_EQ(std::filesystem::file_size(pack_dir / gap), 0u);
  EXPECT_EQ(read_bytes(pack_dir / "5"), (std::vector<std::uint8_t>{5, 5, 5}));
  EXPECT_EQ(*run(pack.total_size()), 6u);
}

TEST(Packstore, ScanIgnoresEverythingButPackfileNames) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  write_bytes(pack_dir / "notes", {1});
  write_bytes(pack_dir / "0", {1});
  std::filesystem::create_directories(pack_dir / "7");
  std::filesystem::create_symlink(pack_dir / "notes", pack_dir / "9");
  Packstore pack(pack_dir);
  ASSERT_TRUE(run(pack.load()));
  EXPECT_EQ(run(pack.packfile_count()), 1u);
  EXPECT_EQ(run(pack.writable_ids()), std::vector<std::uint32_t>{1});
  EXPECT_EQ(std::filesystem::file_size(pack_dir / "1"), 0u);
}

TEST(Packstore, MissingDirectoryIsCreatedByTheFirstRead) {
  TempDir dir;
  Packstore pack(dir / "index" / "00" / "pack");
  auto read = run(pack.read(1, 0, 4));
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message().find("Failed reading from packstore file"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "index" / "00" / "pack" / "1"));
}

TEST(Packstore, FullPackfilesTakeNoAppends) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  make_sparse(pack_dir / "1", PACKFILE_FULL_SIZE);
  make_sparse(pack_dir / "2", PACKFILE_FULL_SIZE - 1);
  Packstore pack(pack_dir);
  ASSERT_TRUE(run(pack.load()));
  EXPECT_EQ(run(pack.writable_ids()), std::vector<std::uint32_t>{2});

  // The append that makes pack file 2 full retires it and opens 3 at once.
  auto last = run(pack.store(bytes_of("z")));
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (StoreLocation{2, static_cast<std::uint32_t>(PACKFILE_FULL_SIZE - 1)}));
  EXPECT_EQ(run(pack.writable_ids()), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(std::filesystem::exists(pack_dir / "3"));
  EXPECT_EQ(*run(pack.store(bytes_of("next"))), (StoreLocation{3, 0}));
  EXPECT_EQ(text_of(*run(pack.read(2, static_cast<std::uint32_t>(PACKFILE_FULL_SIZE - 1), 1))), "z");
}

TEST(Packstore, RetiringTheOnlyWritableOfThreePackfilesLeavesTheFourth) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  make_sparse(pack_dir / "1", PACKFILE_FULL_SIZE);
  make_sparse(pack_dir / "2", PACKFILE_FULL_SIZE);
  write_bytes(pack_dir / "3", {3});
  Packstore pack(pack_dir);
  ASSERT_TRUE(run(pack.load()));
  EXPECT_EQ(run(pack.writable_ids()), std::vector<std::uint32_t>{3});
  run(pack.retire_writable_packfile(3));
  EXPECT_EQ(run(pack.writable_ids()), std::vector<std::uint32_t>{4});
  EXPECT_EQ(std::filesystem::file_size(pack_dir / "4"), 0u);
  EXPECT_EQ(read_bytes(pack_dir / "3"), std::vector<std::uint8_t>{3});
}

TEST(Packstore, AFailedReplacementLeavesNoWritablePackfileUntilTheNextLoad) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  Packstore pack(pack_dir);
  ASSERT_TRUE(run(pack.store(bytes_of("a"))));
  // A directory where the replacement pack file must go makes its creation fail.
  std::filesystem::create_directories(pack_dir / "2");
  run(pack.retire_writable_packfile(1));
  EXPECT_TRUE(run(pack.writable_ids()).empty());
  auto refused = run(pack.store(bytes_of("b")));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("Failed opening packstore file"), std::string::npos);
  std::filesystem::remove(pack_dir / "2");
  EXPECT_EQ(*run(pack.store(bytes_of("b"))), (StoreLocation{2, 0}));
}

TEST(Packstore, APackfileThatFailedToOpenIsNeverTruncatedByALaterLoad) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  write_bytes(pack_dir / "1", {1});
  std::filesystem::create_directories(pack_dir / "2");
  write_bytes(pack_dir / "3", {3});
  Packstore pack(pack_dir);
  auto failed = run(pack.load());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("Failed opening packstore file"), std::string::npos);

  // The obstacle is gone and pack file 2 holds data now.
  std::filesystem::remove(pack_dir / "2");
  write_bytes(pack_dir / "2", {2, 2});
  ASSERT_TRUE(run(pack.load()));
  EXPECT_EQ(read_bytes(pack_dir / "2"), (std::vector<std::uint8_t>{2, 2}));
  EXPECT_EQ(text_of(*run(pack.read(2, 0, 2))), std::string("\x02\x02"));
  EXPECT_EQ(run(pack.packfile_count()), 3u);
}

TEST(Packstore, TruncatingACompactedPackfile) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  write_bytes(pack_dir / "1", {1, 1, 1});
  write_bytes(pack_dir / "2", {2, 2});
  Packstore pack(pack_dir);
  ASSERT_TRUE(run(pack.load()));

  testing::LogCapture logs;
  EXPECT_EQ(error_text(run(pack.truncate_compacted_packfile(1))), "Cannot truncate a writeable packfile");
  EXPECT_EQ(logs.count(base::LogLevel::Error, "Tried truncating a writeable packfile 1"), 1u);
  EXPECT_EQ(std::filesystem::file_size(pack_dir / "1"), 3u);

  // Not the last one: cut to zero and writable again.
  run(pack.retire_writable_packfile(1));
  ASSERT_TRUE(run(pack.truncate_compacted_packfile(1)));
  EXPECT_EQ(std::filesystem::file_size(pack_dir / "1"), 0u);
  auto writable = run(pack.writable_ids());
  EXPECT_NE(std::find(writable.begin(), writable.end(), 1u), writable.end());
  EXPECT_EQ(*run(pack.packfile_size(1)), std::optional<std::uint64_t>(0));

  // The last one, beyond the writable target: deleted.
  run(pack.retire_writable_packfile(2));
  ASSERT_TRUE(run(pack.truncate_compacted_packfile(2)));
  EXPECT_FALSE(std::filesystem::exists(pack_dir / "2"));
  EXPECT_EQ(run(pack.packfile_count()), 1u);
  EXPECT_TRUE(logs.contains("Discard compacted and truncated packfile"));

  EXPECT_EQ(error_text(run(pack.truncate_compacted_packfile(0))), "Invalid packfile");
  EXPECT_EQ(error_text(run(pack.truncate_compacted_packfile(9))), "Invalid packfile");
  Packstore memory(std::nullopt);
  EXPECT_EQ(error_text(run(memory.truncate_compacted_packfile(1))), "No more packfiles");
}

TEST(Packstore, CompactionMovesLivePayloadsAndEmptiesTheOldPackfile) {
  TempDir dir;
  const auto pack_dir = dir / "pack";
  Packstore pack(pack_dir);
  std::vector<std::pair<std::string, StoreLocation>> live;
  for (int i = 0; i < 6; ++i) {
    const std::string text = "payload-" + std::to_string(i);
    auto location = run(pack.store(bytes_of(text)));
    ASSERT_TRUE(location);
    if (i % 2 == 0) live.emplace_back(text, *location);
  }
  // Rewrites every live payload of `from` elsewhere and empties `from`.
  auto compact = [&](std::uint32_t from) {
    run(pack.retire_writable_packfile(from));
    std::set<std::uint32_t> destinations;
    for (auto& [text, location] : live) {
      if (location.pack_file != from) continue;
      auto bytes = run(pack.read(location.pack_file, location.pack_offset, static_cast<std::uint32_t>(text.size())));
      ASSERT_TRUE(bytes);
      auto moved = run(pack.store(std::move(*bytes)));
      ASSERT_TRUE(moved);
      EXPECT_NE(moved->pack_file, from);
      location = *moved;
      destinations.insert(moved->pack_file);
    }
    for (auto id : destinations) ASSERT_TRUE(run(pack.flush_packfile(id, true)));
    ASSERT_TRUE(run(pack.truncate_compacted_packfile(from)));
  };
  auto live_bytes = [&] {
    std::uint64_t total = 0;
    for (const auto& [text, location] : live) total += text.size();
    return total;
  };

  compact(1);  // not the last pack file: cut to zero and writable again
  EXPECT_EQ(std::filesystem::file_size(pack_dir / "1"), 0u);
  EXPECT_EQ(*run(pack.total_size()), live_bytes());
  compact(2);  // the last one, beyond the writable target: deleted
  EXPECT_FALSE(std::filesystem::exists(pack_dir / "2"));
  EXPECT_EQ(run(pack.packfile_count()), 1u);
  EXPECT_EQ(*run(pack.total_size()), live_bytes());
  for (const auto& [text, location] : live) {
    EXPECT_EQ(location.pack_file, 1u);
    EXPECT_EQ(text_of(*run(pack.read(location.pack_file, location.pack_offset, static_cast<std::uint32_t>(text.size())))),
              text);
  }
}

TEST(Packstore, SyncClearsOnlyWrittenPackfilesOnce) {
  TempDir dir;
  Packstore pack(dir / "pack");
  ASSERT_TRUE(run(pack.store(bytes_of("abc"))));
  run(pack.sync_packfiles());
  run(pack.sync_packfiles());
  EXPECT_TRUE(run(pack.flush_packfile(1, true)));
  EXPECT_EQ(error_text(run(pack.flush_packfile(0, true))), "Invalid packfile");
  EXPECT_EQ(error_text(run(pack.flush_packfile(5, false))), "Invalid packfile");
}

TEST(Packstore, ZeroingAPayloadKeepsTheLength) {
  TempDir dir;
  Packstore pack(dir / "pack");
  ASSERT_TRUE(run(pack.store(bytes_of("keep"))));
  ASSERT_TRUE(run(pack.store(bytes_of("gone"))));
  ASSERT_TRUE(run(pack.store(bytes_of("tail"))));
  ASSERT_TRUE(run(pack.zero_payload(1, 4, 4)));
  EXPECT_EQ(read_bytes(dir / "pack" / "1"),
            (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', 0, 0, 0, 0, 't', 'a', 'i', 'l'}));
}

TEST(Packstore, TotalPackSizeCountsAStoreThatCannotLoadAsZero) {
  TempDir dir;
  Packstore good(dir / "good");
  ASSERT_TRUE(run(good.store(bytes_of("12345"))));
  write_bytes(dir / "blocked", {1});
  Packstore bad(dir / "blocked" / "pack");
  Packstore fresh(dir / "fresh");
  Packstore* all[] = {&bad, &good, &fresh};
  EXPECT_EQ(run(total_pack_size(all)), 5u);
  EXPECT_EQ(run(fresh.packfile_count()), 1u);
}

}  // namespace
}  // namespace murv::storage
