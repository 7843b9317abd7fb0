#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-storage/src/local/mutable/mutable_commit.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/pack/level_file.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::storage {
namespace {

namespace es = murv::error_set;
using testing::append_u32;
using testing::read_bytes;
using testing::run;
using testing::TempDir;
using testing::write_bytes;

using StorePtr = std::shared_ptr<LocalMutableStore>;

MutableKey key_of(std::uint8_t b0, std::uint8_t b1, std::uint32_t n = 0) {
  MutableKey key{};
  key[0] = b0;
  key[1] = b1;
  key[2] = 0xEE;  // replaced by the kind in the stored key
  for (int i = 0; i < 4; ++i) key[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return key;
}

MutableValue value_of(std::uint32_t n) {
  MutableValue value{};
  for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(n >> (8 * i));
  value[31] = 1;  // never zero
  return value;
}

Partition partition_of(std::uint8_t n) {
  Partition p{};
  p[0] = n;
  return p;
}

const MutableValue kZero{};

StorePtr open_store(const std::optional<std::filesystem::path>& root, MutableStoreSettings settings = {}) {
  auto store = run(open_mutable_store(root, settings));
  EXPECT_TRUE(store) << (store ? "" : store.error().message());
  return store ? *store : nullptr;
}

std::vector<std::uint8_t> u32_bytes(std::uint32_t value) {
  std::vector<std::uint8_t> out;
  append_u32(out, value);
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// ---- Opening ----------------------------------------------------------------------------

TEST(MutableStoreOpen, AFreshRootGetsVersionThreeAndSmallGroups) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store);
  EXPECT_EQ(read_bytes(dir / "mutable" / "version"), u32_bytes(3));
  EXPECT_TRUE(std::filesystem::exists(dir / "mutable" / "lock"));
  EXPECT_FALSE(store->needs_typed_upgrade());
  for (std::uint32_t g : {0u, 17u, 255u}) {
    EXPECT_EQ(store->group(g).level.load(), 1u);
    EXPECT_EQ(store->group(g).disk_level.load(), 0u);
    EXPECT_EQ(store->group(g).bucket_version, 3u);
  }
}

TEST(MutableStoreOpen, AnIndexWithoutVersionNeedsTheUpgrade) {
  TempDir dir;
  write_bytes(dir / "mutable" / "index" / "05" / "index_00", {});
  std::filesystem::create_directories(dir / "mutable" / "index" / "06");
  auto store = open_store(dir.path());
  ASSERT_TRUE(store);
  EXPECT_EQ(read_bytes(dir / "mutable" / "version"), u32_bytes(1));
  EXPECT_TRUE(store->needs_typed_upgrade());
  EXPECT_EQ(store->version(), MutableStoreVersion::Initial);
  EXPECT_EQ(store->group(5).level.load(), 256u);
  EXPECT_EQ(store->group(6).level.load(), 1u);
  EXPECT_EQ(store->group(7).level.load(), 1u);
  EXPECT_EQ(store->group(5).bucket_version, 3u);
  store->clear_needs_typed_upgrade();
  EXPECT_FALSE(store->needs_typed_upgrade());

  // What the upgrade leaves behind opens as TypedItems, no longer flagged.
  ASSERT_TRUE(run(write_mutable_store_version(dir / "mutable", MutableStoreVersion::TypedItems)));
  store.reset();
  EXPECT_EQ(read_bytes(dir / "mutable" / "version"), u32_bytes(2));
  auto upgraded = open_store(dir.path());
  EXPECT_EQ(upgraded->version(), MutableStoreVersion::TypedItems);
  EXPECT_FALSE(upgraded->needs_typed_upgrade());
}

TEST(MutableStoreOpen, TypedItemsWithoutMarkersHasFullGroups) {
  TempDir dir;
  write_bytes(dir / "mutable" / "version", u32_bytes(2));
  write_bytes(dir / "mutable" / "index" / "05" / "index_07", {});
  {
    auto store = open_store(dir.path());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->version(), MutableStoreVersion::TypedItems);
    for (std::uint32_t g : {0u, 5u}) {
      EXPECT_EQ(store->group(g).level.load(), 256u);
      EXPECT_EQ(store->group(g).bucket_version, 2u);
    }
  }
  std::filesystem::create_directories(dir / "mutable" / "index" / "09");
  ASSERT_TRUE(run(write_level_header(dir / "mutable" / "index" / "09" / "level", 64, true)));
  auto store = open_store(dir.path());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->group(9).level.load(), 64u);
  EXPECT_EQ(store->group(9).disk_level.load(), 64u);
  EXPECT_EQ(store->group(5).level.load(), 256u);
  EXPECT_EQ(store->group(0).level.load(), 1u);
  EXPECT_EQ(store->group(0).bucket_version, 3u);
  EXPECT_EQ(read_bytes(dir / "mutable" / "version"), u32_bytes(2));
}

TEST(MutableStoreOpen, ADamagedLevelMarkerNeverAddressesMissingBuckets) {
  TempDir dir;
  struct Case {
    std::uint8_t group;
    std::uint32_t recorded;
    std::uint64_t level;
  };
  const Case cases[] = {{1, 0, 1}, {2, 300, 256}, {3, 100, 64}, {4, 64, 64}};
  for (const auto& c : cases) {
    const auto group_dir = dir / "mutable" / "index" / fmt::format("{:02x}", c.group);
    std::filesystem::create_directories(group_dir);
    ASSERT_TRUE(run(write_level_header(group_dir / "level", c.recorded, true)));
  }
  {
    auto store = open_store(dir.path());
    for (const auto& c : cases) {
      EXPECT_EQ(store->group(c.group).level.load(), c.level) << int(c.group);
      for (std::uint32_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(run(store->store(partition_of(1), key_of(c.group, static_cast<std::uint8_t>(i * 37), i), value_of(i),
                                     MutableKeyType::BranchId)));
      }
    }
    ASSERT_TRUE(run(store->flush(true)));
  }
  auto store = open_store(dir.path());
  for (const auto& c : cases) {
    EXPECT_EQ(*run(read_level_header(dir / "mutable" / "index" / fmt::format("{:02x}", c.group) / "level")),
              std::optional<std::uint32_t>(static_cast<std::uint32_t>(c.level)));
    for (std::uint32_t i = 0; i < 8; ++i) {
      auto value = run(store->load(partition_of(1), key_of(c.group, static_cast<std::uint8_t>(i * 37), i),
                                   MutableKeyType::BranchId));
      ASSERT_TRUE(value) << int(c.group) << " " << i;
      EXPECT_EQ(*value, value_of(i));
    }
  }
}

TEST(MutableStoreOpen, VersionRecords) {
  struct Case {
    std::vector<std::uint8_t> record;
    bool opens;
    MutableStoreVersion version;
    std::vector<std::uint8_t> after;  // the record after the open
    bool debug_line;
  };
  auto longer = u32_bytes(3);
  longer.push_back(9);
  const Case cases[] = {
      {{3, 0, 0}, true, MutableStoreVersion::Initial, u32_bytes(3), true},
      {u32_bytes(0), true, MutableStoreVersion::Initial, u32_bytes(3), true},
      {u32_bytes(1), true, MutableStoreVersion::Initial, u32_bytes(3), true},
      {longer, true, MutableStoreVersion::LazyFanOut, longer, false},
      {u32_bytes(2), true, MutableStoreVersion::TypedItems, u32_bytes(2), false},
      // Written by a later program: never read as the first layout nor rewritten.
      {u32_bytes(5), false, MutableStoreVersion::Initial, u32_bytes(5), false},
      {u32_bytes(0xFFFFFFFF), false, MutableStoreVersion::Initial, u32_bytes(0xFFFFFFFF), false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_bytes(dir / "mutable" / "version", c.record);
    testing::LogCapture logs;
    auto store = run(open_mutable_store(dir.path()));
    EXPECT_EQ(store.has_value(), c.opens) << hex(c.record);
    if (store) {
      EXPECT_EQ((*store)->version(), c.version);
      EXPECT_FALSE((*store)->needs_typed_upgrade());
    } else {
      EXPECT_EQ(store.error().message(),
                "reading mutable store version: Incompatible store version encountered, please update your client "
                "to the latest version");
    }
    EXPECT_EQ(read_bytes(dir / "mutable" / "version"), c.after) << hex(c.record);
    EXPECT_EQ(logs.count(base::LogLevel::Debug, "Mutable store NOT at latest version: Initial"),
              c.debug_line ? 1u : 0u)
        << hex(c.record);
  }
}

TEST(MutableStoreOpen, AnUnreadableVersionRecordFailsTheOpenInsteadOfBeingGuessed) {
  TempDir dir;
  write_bytes(dir / "mutable" / "index" / "00" / "index_00", {});
  std::filesystem::create_directories(dir / "mutable" / "version");  // exists, cannot be read as a file
  auto store = run(open_mutable_store(dir.path()));
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().message().find("reading mutable store version"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "mutable" / "version"));
}

TEST(MutableStoreOpen, WithoutRootNothingTouchesTheDisk) {
  auto store = open_store(std::nullopt);
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->folder());
  EXPECT_EQ(store->group(200).level.load(), 1u);
  EXPECT_TRUE(run(store->store(partition_of(1), key_of(1, 2), value_of(7), MutableKeyType::Instance)));
  EXPECT_TRUE(run(store->flush(true)));
  EXPECT_EQ(*run(store->load(partition_of(1), key_of(1, 2), MutableKeyType::Instance)), value_of(7));
}

TEST(MutableStoreOpen, ASecondOpenWaitsForTheFirstToBeDropped) {
  TempDir dir;
  auto first = open_store(dir.path());
  auto second = base::spawn(open_mutable_store(dir.path()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second.is_finished());
  first.reset();
  auto opened = run(second.join());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened);
}

// ---- Records ----------------------------------------------------------------------------

class MutableRecords : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { store_ = open_store(GetParam() ? std::optional(dir_.path()) : std::nullopt); }
  es::Result<MutableValue, es::StoreError> load(const MutableKey& key, MutableKeyType type = MutableKeyType::BranchId,
                                                std::uint8_t partition = 1) {
    return run(store_->load(partition_of(partition), key, type));
  }
  void store(const MutableKey& key, const MutableValue& value, MutableKeyType type = MutableKeyType::BranchId,
             std::uint8_t partition = 1) {
    ASSERT_TRUE(run(store_->store(partition_of(partition), key, value, type)));
  }
  MutableValue cas(const MutableKey& key, const MutableValue& expected, const MutableValue& desired,
                   MutableKeyType type = MutableKeyType::BranchId) {
    auto previous = run(store_->compare_and_swap(partition_of(1), key, expected, desired, type));
    EXPECT_TRUE(previous);
    return previous ? *previous : MutableValue{};
  }
  std::vector<MutableListItem> list(MutableKeyType type, std::uint8_t partition) {
    auto items = run(collect_listing(store_->list(partition_of(partition), type)));
    EXPECT_TRUE(items);
    auto out = items ? *items : std::vector<MutableListItem>{};
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return out;
  }
  TempDir dir_;
  StorePtr store_;
};

INSTANTIATE_TEST_SUITE_P(Mutable, MutableRecords, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnDisk" : "InMemory"; });

TEST_P(MutableRecords, AMissingOrZeroRecordIsNotFoundUnderTheCallersKey) {
  const auto key = key_of(0x42, 0x10, 5);
  auto missing = load(key);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().holds<es::AddressNotFound>());
  EXPECT_EQ(missing.error().message(), fmt::format("Address not found: {}-{}", hex(key), std::string(32, '0')));

  store(key, value_of(1));
  store(key, kZero);
  auto zeroed = load(key);
  ASSERT_FALSE(zeroed);
  EXPECT_TRUE(zeroed.error().holds<es::AddressNotFound>());
}

TEST_P(MutableRecords, StoreChangesOnlyWhatDiffers) {
  const auto key = key_of(0x42, 0x10);
  store(key, value_of(1));
  EXPECT_EQ(*load(key), value_of(1));
  auto& group = store_->group(0x42);
  group.dirty[0].store(0);
  store(key, value_of(1));
  EXPECT_EQ(group.dirty[0].load(), 0) << "an unchanged value must not dirty the bucket";
  store(key, value_of(2));
  EXPECT_EQ(group.dirty[0].load(), 1);
  EXPECT_EQ(*load(key), value_of(2));

  // Zero for a missing record adds nothing.
  store(key_of(0x43, 0), kZero);
  EXPECT_TRUE(list(MutableKeyType::BranchId, 0).size() == 1);
}

TEST_P(MutableRecords, CompareAndSwap) {
  const auto key = key_of(0x50, 0x60);
  struct Step {
    MutableValue expected;
    MutableValue desired;
    MutableValue answer;  // the value before the call
    MutableValue after;   // what a load then sees (zero: absent)
  };
  const Step steps[] = {
      {value_of(9), value_of(1), kZero, kZero},             // missing, non-zero expected: no change
      {kZero, value_of(1), kZero, value_of(1)},             // missing, zero expected: inserted
      {value_of(7), value_of(2), value_of(1), value_of(1)},  // lost race: current value back, no change
      {value_of(1), value_of(2), value_of(1), value_of(2)},  // won
      {value_of(2), kZero, value_of(2), kZero},              // swapped to zero: behaves as absent
      {kZero, value_of(3), kZero, value_of(3)},              // a zero record matches zero
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    EXPECT_EQ(cas(key, s.expected, s.desired), s.answer) << i;
    auto now = load(key);
    if (s.after == kZero) {
      EXPECT_FALSE(now) << i;
    } else {
      ASSERT_TRUE(now) << i;
      EXPECT_EQ(*now, s.after) << i;
    }
  }
}

TEST_P(MutableRecords, KindsAndPartitionsSeparateRecords) {
  const auto key = key_of(0x33, 0x44);
  std::uint32_t n = 1;
  for (std::uint32_t kind = 0; kind < MUTABLE_KEY_TYPE_COUNT; ++kind) {
    for (std::uint8_t partition : {1, 2}) store(key, value_of(n++), static_cast<MutableKeyType>(kind), partition);
  }
  n = 1;
  for (std::uint32_t kind = 0; kind < MUTABLE_KEY_TYPE_COUNT; ++kind) {
    for (std::uint8_t partition : {1, 2}) {
      auto value = load(key, static_cast<MutableKeyType>(kind), partition);
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, value_of(n++));
    }
  }
}

TEST_P(MutableRecords, ListsEveryKindByPartition) {
  for (std::uint32_t kind = 0; kind < MUTABLE_KEY_TYPE_COUNT; ++kind) {
    const auto type = static_cast<MutableKeyType>(kind);
    store(key_of(0x01, 0x00, kind), value_of(100 + kind), type, 1);
    store(key_of(0x80, 0xFF, kind), value_of(200 + kind), type, 2);
    store(key_of(0xFF, 0x7F, kind), value_of(300 + kind), type, 2);
  }
  store(key_of(0x80, 0xFF, 6), kZero, MutableKeyType::Instance, 2);

  // Untyped records are kept and loaded like any other, but never listed.
  EXPECT_TRUE(list(MutableKeyType::Untyped, 0).empty());
  EXPECT_TRUE(list(MutableKeyType::Untyped, 1).empty());
  EXPECT_TRUE(load(key_of(0x01, 0x00, 0), MutableKeyType::Untyped, 1));
  for (std::uint32_t kind = 1; kind < MUTABLE_KEY_TYPE_COUNT; ++kind) {
    const auto type = static_cast<MutableKeyType>(kind);
    const auto all = list(type, 0);
    ASSERT_EQ(all.size(), 3u) << kind;
    for (const auto& item : all) EXPECT_EQ(item.key[2], kind);
    EXPECT_EQ(all[0].key, typed_key(key_of(0x01, 0x00, kind), type));
    EXPECT_EQ(all[0].value, value_of(100 + kind));
    EXPECT_EQ(list(type, 1).size(), 1u);
    EXPECT_EQ(list(type, 2).size(), 2u);
    EXPECT_TRUE(list(type, 3).empty());
  }
  // A record set to zero is still listed, with its zero value.
  const auto instances = list(MutableKeyType::Instance, 2);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].value, kZero);
}

TEST_P(MutableRecords, ConcurrentCompareAndSwapHasOneWinnerPerValue) {
  const auto key = key_of(0x77, 0x01);
  constexpr int kTasks = 12;
  constexpr int kRounds = 40;
  auto racers = [&]() -> base::Task<std::vector<std::vector<std::uint32_t>>> {
    base::JoinSet<std::vector<std::uint32_t>> set;
    for (int t = 0; t < kTasks; ++t) {
      set.spawn([](StorePtr store, MutableKey key) -> base::Task<std::vector<std::uint32_t>> {
        std::vector<std::uint32_t> won;  // the counter values this task moved away from
        for (int attempt = 0; attempt < kRounds; ++attempt) {
          auto current = co_await store->load(partition_of(1), key, MutableKeyType::BranchLatestPointer);
          std::uint32_t n = 0;
          MutableValue expected{};
          if (current) {
            expected = *current;
            for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(expected[i]) << (8 * i);
          }
          auto previous = co_await store->compare_and_swap(partition_of(1), key, expected, value_of(n + 1),
                                                          MutableKeyType::BranchLatestPointer);
          EXPECT_TRUE(previous);
          if (previous && *previous == expected) won.push_back(n);
        }
        co_return won;
      }(store_, key));
    }
    std::vector<std::vector<std::uint32_t>> all;
    while (auto done = co_await set.join_next()) all.push_back(base::unwrap_join(std::move(*done)));
    co_return all;
  };
  const auto all = run(racers());
  std::set<std::uint32_t> moved;
  std::size_t wins = 0;
  for (const auto& won : all) {
    for (auto n : won) EXPECT_TRUE(moved.insert(n).second) << "two winners moved the counter from " << n;
    wins += won.size();
  }
  auto final_value = load(key, MutableKeyType::BranchLatestPointer);
  ASSERT_TRUE(final_value);
  EXPECT_EQ(*final_value, value_of(static_cast<std::uint32_t>(wins)));
  // Every value from 0 to wins - 1 was moved away from exactly once: no update was lost.
  EXPECT_EQ(moved.size(), wins);
  if (!moved.empty()) {
    EXPECT_EQ(*moved.rbegin(), wins - 1);
  }
}

// ---- Flush, reopen, growth --------------------------------------------------------------

TEST(MutableStoreFlush, ValuesSurviveAReopenAndTheGroupIsMarked) {
  TempDir dir;
  {
    auto store = open_store(dir.path());
    for (std::uint32_t i = 0; i < 50; ++i) {
      ASSERT_TRUE(run(store->store(partition_of(1), key_of(static_cast<std::uint8_t>(i % 5), static_cast<std::uint8_t>(i)),
                                   value_of(i), MutableKeyType::Resolve)));
    }
    ASSERT_TRUE(run(store->flush(false)));
    for (std::uint32_t g = 0; g < 5; ++g) {
      EXPECT_EQ(store->group(g).disk_level.load(), 1u);
      EXPECT_FALSE(store->group(g).any_dirty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "mutable" / "index" / "09"));
  }
  const auto group0 = dir / "mutable" / "index" / "00";
  std::vector<std::uint8_t> marker;
  append_u32(marker, 0x4F4E564C);
  append_u32(marker, 1);
  append_u32(marker, 1);
  append_u32(marker, 0);
  EXPECT_EQ(read_bytes(group0 / "level"), marker);
  EXPECT_EQ(std::filesystem::file_size(group0 / "index_00"), 16u + 84u * 10);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "mutable")) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists(group0 / "level.pending"));

  auto store = open_store(dir.path());
  for (std::uint32_t i = 0; i < 50; ++i) {
    auto value = run(store->load(partition_of(1), key_of(static_cast<std::uint8_t>(i % 5), static_cast<std::uint8_t>(i)),
                                 MutableKeyType::Resolve));
    ASSERT_TRUE(value) << i;
    EXPECT_EQ(*value, value_of(i));
  }
}

TEST(MutableStoreFlush, AGroupThatOutgrowsItsBucketSplitsAndCommitsItsLevel) {
  TempDir dir;
  constexpr std::uint32_t kCount = 1001;
  {
    auto store = open_store(dir.path());
    for (std::uint32_t i = 0; i < 500; ++i) {
      ASSERT_TRUE(run(store->store(partition_of(1), key_of(0x21, static_cast<std::uint8_t>(i * 7), i), value_of(i),
                                   MutableKeyType::BranchId)));
    }
    ASSERT_TRUE(run(store->flush(true)));
    EXPECT_EQ(store->group(0x21).level.load(), 1u);
    for (std::uint32_t i = 500; i < kCount; ++i) {
      ASSERT_TRUE(run(store->store(partition_of(1), key_of(0x21, static_cast<std::uint8_t>(i * 7), i), value_of(i),
                                   MutableKeyType::BranchId)));
    }
    ASSERT_TRUE(run(store->flush(true)));
    EXPECT_EQ(store->group(0x21).level.load(), 32u);
    EXPECT_EQ(store->group(0x21).disk_level.load(), 32u);
    // Records stay reachable in the running store after the split.
    EXPECT_EQ(*run(store->load(partition_of(1), key_of(0x21, 7, 1), MutableKeyType::BranchId)), value_of(1));
  }
  const auto group = dir / "mutable" / "index" / "21";
  EXPECT_EQ(*run(read_level_header(group / "level")), std::optional<std::uint32_t>(32));
  EXPECT_FALSE(std::filesystem::exists(group / "level.pending"));
  std::size_t records = 0;
  for (std::uint32_t b = 0; b < 32; ++b) {
    const auto file = group / fmt::format("index_{:02x}", b);
    if (std::filesystem::exists(file)) records += (std::filesystem::file_size(file) - 16) / 84;
  }
  EXPECT_EQ(records, kCount);

  auto store = open_store(dir.path());
  EXPECT_EQ(store->group(0x21).level.load(), 32u);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    auto value = run(store->load(partition_of(1), key_of(0x21, static_cast<std::uint8_t>(i * 7), i),
                                 MutableKeyType::BranchId));
    ASSERT_TRUE(value) << i;
    EXPECT_EQ(*value, value_of(i));
  }
  auto listed = run(collect_listing(store->list(partition_of(0), MutableKeyType::BranchId)));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), kCount);
}

TEST(MutableStoreFlush, ACorruptBucketIsResetOnFirstUse) {
  TempDir dir;
  write_bytes(dir / "mutable" / "version", u32_bytes(3));
  write_bytes(dir / "mutable" / "index" / "10" / "index_00", {1, 2, 3, 4, 5});
  testing::LogCapture logs;
  auto store = open_store(dir.path());
  auto missing = run(store->load(partition_of(1), key_of(0x10, 0), MutableKeyType::BranchId));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().holds<es::AddressNotFound>());
  EXPECT_EQ(logs.count(base::LogLevel::Warn, "Resetting corrupt mutable bucket"), 1u);
  EXPECT_TRUE(run(store->store(partition_of(1), key_of(0x10, 0), value_of(3), MutableKeyType::BranchId)));
  EXPECT_TRUE(run(store->flush(true)));
}

TEST(MutableStoreUpgrade, PreloadStopsAtTheFirstCorruptBucketAndKeepsIt) {
  TempDir dir;
  {
    MutableStoreSettings full;
    full.default_level = 256;
    auto store = open_store(dir.path(), full);
    ASSERT_TRUE(run(store->store(partition_of(1), key_of(4, 0x00), value_of(1), MutableKeyType::Untyped)));
    ASSERT_TRUE(run(store->store(partition_of(1), key_of(4, 0x09), value_of(2), MutableKeyType::Untyped)));
    ASSERT_TRUE(run(store->flush(true)));
  }
  const auto broken = dir / "mutable" / "index" / "04" / "index_05";
  std::vector<std::uint8_t> bad;
  append_u32(bad, 3);
  append_u32(bad, 0);
  append_u32(bad, 7);
  append_u32(bad, 0);
  bad.resize(16 + 84, 0);
  write_bytes(broken, bad);

  auto store = open_store(dir.path());
  auto preloaded = run(store->preload_group_buckets(4));
  ASSERT_FALSE(preloaded);
  EXPECT_EQ(preloaded.error().message(),
            fmt::format("deserialize failed: corrupt mutable store bucket {}: mutable store bucket header has invalid "
                        "count 7 when expecting 1",
                        broken.string()));
  EXPECT_EQ(read_bytes(broken), bad);
  EXPECT_TRUE(store->group(4).existing_bucket(0)->loaded);
  EXPECT_FALSE(store->group(4).existing_bucket(5)->loaded);
}

TEST(MutableStoreFlush, AFailedListingIsAnErrorNotAShorterList) {
  TempDir dir;
  {
    auto store = open_store(dir.path());
    for (std::uint8_t g : {0x01, 0x02}) {
      ASSERT_TRUE(run(store->store(partition_of(1), key_of(g, 0), value_of(g), MutableKeyType::BranchMetadata)));
    }
    ASSERT_TRUE(run(store->flush(true)));
  }
  // Group 2's bucket now comes from a later program.
  auto bytes = read_bytes(dir / "mutable" / "index" / "02" / "index_00");
  bytes[0] = 4;
  write_bytes(dir / "mutable" / "index" / "02" / "index_00", bytes);
  auto store = open_store(dir.path());
  auto listed = run(collect_listing(store->list(partition_of(0), MutableKeyType::BranchMetadata)));
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().message().find("Incompatible store version"), std::string::npos);
}

TEST(MutableStoreFlush, WriteBehindWritesAChangedBucketWithoutAFlush) {
  TempDir dir;
  MutableStoreSettings settings;
  settings.write_behind_seconds = 1;
  auto store = open_store(dir.path(), settings);
  const auto file = dir / "mutable" / "index" / "03" / "index_00";
  auto wait_for_write_behind = [&] {
    const auto bucket = store->group(3).existing_bucket(0);
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(bucket->pending_mutex);
        if (bucket->pending_write && bucket->pending_write->is_finished()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // A group whose level is not on disk yet is written only by a flush: a bucket file
  // written on its own could disagree with the group's level marker.
  ASSERT_TRUE(run(store->store(partition_of(1), key_of(3, 0), value_of(1), MutableKeyType::BranchId)));
  ASSERT_TRUE(wait_for_write_behind());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(store->group(3).any_dirty());
  ASSERT_TRUE(run(store->flush(true)));
  ASSERT_TRUE(run(store->store(partition_of(1), key_of(3, 1), value_of(2), MutableKeyType::BranchId)));
  for (int i = 0; i < 50 && std::filesystem::file_size(file) != 16u + 84u * 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(std::filesystem::file_size(file), 16u + 84u * 2);
  EXPECT_FALSE(store->group(3).any_dirty());
}

}  // namespace
}  // namespace murv::storage
