// Eviction, compaction and verification of a local immutable store.
#include "immutable_test_support.hpp"

#include <atomic>
#include <map>

#include "murv-storage/src/local/immutable/group_compaction.hpp"

namespace murv::storage {
namespace {

using namespace immutable_testing;

class RecordingProgress : public MaintenanceProgress {
 public:
  void eviction_begin(std::uint64_t v) override { eviction_began = v; }
  void eviction_progress(std::uint64_t v) override { evicted += v; }
  void eviction_end(std::uint64_t v) override { eviction_ended = v; }
  void compaction_begin(std::uint64_t) override { ++compaction_steps; }
  void compaction_progress(std::uint64_t v) override { reclaimed += v; }
  void compaction_end(std::uint64_t) override {}

  // Compaction reports from concurrent tasks.
  std::atomic<std::uint64_t> eviction_began{0}, evicted{0}, eviction_ended{0};
  std::atomic<std::uint64_t> compaction_steps{0}, reclaimed{0};
};

std::uint64_t pack_bytes_on_disk(const TempRoot& root) {
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.store_dir() / "index")) {
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "pack") total += entry.file_size();
  }
  return total;
}

// Sets a record's access time in place (the store's clock is the wall clock).
void set_last_access(const std::shared_ptr<ImmutableStore>& store, const Partition& p, const Address& a,
                     std::uint64_t value) {
  run([](std::shared_ptr<ImmutableStore> s, Partition p, Address a, std::uint64_t v) -> base::Task<void> {
    auto locked = co_await write_lock_bucket(s, a.hash);
    if (!locked) co_return;
    BucketSearch found = search(locked->bucket->tables, p, a, SearchDepth::Full);
    if (found.kind == MatchKind::MatchFull) entry_at_mut(locked->bucket->tables, found.found).data.last_access = v;
  }(store, p, a, value));
}

TEST(ImmutableStoreEviction, KeepsTheIndexWithinCapacityByLeastRecentAccess) {
  TempRoot root;
  auto store = open_store(root);
  std::vector<TestFragment> fragments;
  for (std::uint64_t s = 0; s < 6000; ++s) {
    TestFragment f = make_fragment(make_content(s, 32));
    f.header.flags |= FLAG_STICKY;  // only records the remote holds are evicted
    fragments.push_back(std::move(f));
  }
  run([](std::shared_ptr<ImmutableStore> store, const std::vector<TestFragment>& fragments) -> base::Task<void> {
    for (std::size_t s = 0; s < fragments.size(); ++s) {
      const TestFragment& f = fragments[s];
      EXPECT_TRUE(co_await store->put(partition_of(1), f.address, f.header, f.payload, false));
      auto locked = co_await write_lock_bucket(store, f.address.hash);
      BucketSearch found = search(locked->bucket->tables, partition_of(1), f.address, SearchDepth::Full);
      entry_at_mut(locked->bucket->tables, found.found).data.last_access = 1'000'000 + s;
    }
  }(store, fragments));
  TestFragment local_only = make_fragment(make_content(99999, 32));
  ASSERT_TRUE(run(store->put(partition_of(1), local_only.address, local_only.header, local_only.payload, false)));
  set_last_access(store, partition_of(1), local_only.address, 1);

  // Each of the 256 one-bucket groups may keep 70% x capacity / 25600 entries: 9.
  const std::uint64_t capacity = 25600 * 10 / 70;
  auto progress = std::make_shared<RecordingProgress>();
  auto evicted = run(store->evict(capacity, false, progress));
  ASSERT_TRUE(evicted);
  const std::uint64_t remaining = run(store->entry_count());
  EXPECT_EQ(remaining + *evicted, fragments.size() + 1);
  EXPECT_LE(remaining - 1, 256u * 9);
  EXPECT_EQ(progress->eviction_began, capacity);
  EXPECT_EQ(progress->evicted, *evicted);
  EXPECT_EQ(progress->eviction_ended, *evicted);
  // Within a group the newest survive.
  std::map<std::uint32_t, std::uint64_t> oldest_kept, newest_dropped;
  for (std::size_t s = 0; s < fragments.size(); ++s) {
    std::uint32_t g = fragments[s].address.hash[0];
    if (record_of(store, partition_of(1), fragments[s].address)) {
      oldest_kept.try_emplace(g, s);
    } else {
      newest_dropped[g] = s;
    }
  }
  for (const auto& [g, s] : newest_dropped) EXPECT_LT(s, oldest_kept[g]) << g;
  EXPECT_TRUE(record_of(store, partition_of(1), local_only.address)) << "a record the remote lacks was evicted";
  // Evicted records are gone after a reopen as well.
  ASSERT_TRUE(run(store->flush(false)));
  store.reset();
  store = open_store(root);
  EXPECT_EQ(run(store->load_all_buckets()).has_value(), true);
  EXPECT_EQ(run(store->entry_count()), remaining);
}

TEST(ImmutableStoreSizeEviction, OrphansTheOldestPayloadsOfEachBucketAndWritesThemOut) {
  // Six payloads of 1000 bytes in one group of one bucket, accessed at 1 to 6.
  struct Case {
    const char* name;
    std::uint64_t group_target;
    bool stop;
    std::uint64_t evicted;  // the oldest this many
  };
  const Case cases[] = {
      {"size equal to the target is evicted", 6000, false, 1},
      {"one byte below the target is skipped", 6001, false, 0},
      {"the walk stops once less than the target is left", 3500, false, 3},
      {"a target below the bucket count orphans everything", 0, false, 6},
      {"a stop request ends the call before anything", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    ImmutableStoreOptions options = test_options();
    options.evict_sticky_only = false;
    auto store = open_store(root, options);
    std::vector<TestFragment> fragments;
    for (std::uint64_t s = 0; fragments.size() < 6; ++s) {
      TestFragment f = make_fragment(make_content(s, 1000));
      if (f.address.hash[0] != 0x30) continue;
      ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
      fragments.push_back(std::move(f));
    }
    // Accessed in an order unlike the order of the records.
    const std::uint64_t access[] = {4, 1, 6, 2, 5, 3};
    for (std::size_t i = 0; i < fragments.size(); ++i) set_last_access(store, partition_of(1), fragments[i].address, access[i]);
    ASSERT_TRUE(run(store->flush(true)));
    ASSERT_EQ(store->group(0x30).level.load(), 1u);

    if (c.stop) store->maintenance_stop.store(1);
    auto [payloads, bytes] = run(evict_group_by_size(store, 0x30, c.group_target, true));
    store->maintenance_stop.store(0);
    EXPECT_EQ(payloads, c.evicted);
    EXPECT_EQ(bytes, c.evicted * 1000);
    if (!c.stop) {
      EXPECT_EQ(store->group(0x30).dirty[0].load(), 0) << "the eviction writes the bucket itself";
    }
    // What the call orphaned is on disk without a flush of the store.
    store.reset();
    store = open_store(root, options);
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      auto record = record_of(store, partition_of(1), fragments[i].address);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->pack_file == 0, access[i] <= c.evicted) << "accessed at " << access[i];
    }
  }
}

// A store with a good share of dead bytes: every other fragment obliterated.
struct CompactionFixture {
  std::vector<TestFragment> live;
  std::vector<TestFragment> dead;
};

CompactionFixture fill_for_compaction(const std::shared_ptr<ImmutableStore>& store) {
  CompactionFixture fixture;
  auto counters = std::make_shared<ObliterateCounters>();
  for (std::uint64_t s = 0; s < 2000; ++s) {
    TestFragment f = make_fragment(make_content(s, 300 + s % 200));
    EXPECT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    (s % 2 ? fixture.dead : fixture.live).push_back(std::move(f));
  }
  for (const auto& f : fixture.dead) EXPECT_TRUE(run(store->obliterate(partition_of(1), f.address, counters)));
  EXPECT_TRUE(run(store->flush(true)));
  return fixture;
}

TEST(ImmutableStoreCompaction, ResumesAfterAReopenAndReclaimsWhatItReports) {
  TempRoot root;
  CompactionFixture fixture;
  std::uint64_t before = 0;
  auto progress = std::make_shared<RecordingProgress>();
  {
    auto store = open_store(root);
    fixture = fill_for_compaction(store);
    before = pack_bytes_on_disk(root);
    auto step = run(store->compact(1, std::nullopt, false, progress));
    ASSERT_TRUE(step) << step.error().message();
    EXPECT_EQ(*step, 8u);
    EXPECT_EQ(run(store->compaction_resume_point()), 8u);
    // The step's gauges; the per-group ones under the group's number.
    const ImmutableStoreMetrics& m = store->metrics();
    EXPECT_EQ(m.compaction_total_size->value(), before);
    EXPECT_EQ(m.compaction_final_size->value(), pack_bytes_on_disk(root));
    for (std::uint64_t g : {0, 3, 7}) {
      EXPECT_TRUE(m.compaction_group_evicted_size->value(group_attributes(g))) << g;
      EXPECT_TRUE(m.compaction_group_final_total_size->value(group_attributes(g))) << g;
    }
  }
  auto store = open_store(root);
  std::optional<std::uint64_t> next = run(store->compaction_resume_point());
  ASSERT_EQ(next, 8u);
  std::vector<std::uint64_t> steps;
  while (next) {
    auto step = run(store->compact(1, next, false, progress));
    ASSERT_TRUE(step) << step.error().message();
    next = *step;
    if (next) steps.push_back(*next);
    ASSERT_LT(steps.size(), 40u);
  }
  EXPECT_EQ(steps.size(), 30u);
  EXPECT_EQ(steps.back(), 248u);
  EXPECT_FALSE(std::filesystem::exists(root.store_dir() / "compact"));
  const std::uint64_t after = pack_bytes_on_disk(root);
  EXPECT_LT(after, before);
  EXPECT_EQ(progress->reclaimed, before - after);
  std::uint64_t live_bytes = 0;
  for (const auto& f : fixture.live) live_bytes += f.header.size_payload;
  EXPECT_EQ(after, live_bytes);
  for (const auto& f : fixture.live) ASSERT_TRUE(run(store->get(partition_of(1), f.address)));
  store.reset();
  store = open_store(root);
  for (const auto& f : fixture.live) ASSERT_TRUE(run(store->get(partition_of(1), f.address)));
  for (const auto& f : fixture.dead) EXPECT_TRUE(is_tombstone(*record_of(store, partition_of(1), f.address)));
}

TEST(ImmutableStoreCompaction, TombstonesSurviveTheMoveOfTheirHash) {
  TempRoot root;
  TestFragment f = make_fragment(make_content(7, 800));
  {
    auto store = open_store(root);
    ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    ASSERT_TRUE(run(store->put(partition_of(2), f.address, f.header, f.payload, false)));
    ASSERT_TRUE(run(store->obliterate(partition_of(1), f.address, std::make_shared<ObliterateCounters>())));
    ASSERT_TRUE(run(store->flush(true)));
    std::optional<std::uint64_t> next = std::nullopt;
    bool first = true;
    while (first || next) {
      first = false;
      auto step = run(store->compact(1, next, false, nullptr));
      ASSERT_TRUE(step);
      next = *step;
    }
  }
  auto store = open_store(root);
  EXPECT_TRUE(is_tombstone(*record_of(store, partition_of(1), f.address)));
  EXPECT_FALSE(run(store->get(partition_of(1), f.address)));
  EXPECT_TRUE(run(store->get(partition_of(2), f.address)));
}

TEST(ImmutableStoreCompaction, KeepsAPackFileWhosePayloadCannotBeRead) {
  TempRoot root;
  auto store = open_store(root);
  std::vector<TestFragment> fragments;
  for (std::uint64_t s = 0; fragments.size() < 3; ++s) {
    TestFragment f = make_fragment(make_content(s, 400));
    if (f.address.hash[0] != 0x10) continue;
    ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
    fragments.push_back(std::move(f));
  }
  ASSERT_TRUE(run(store->flush(true)));
  auto last = record_of(store, partition_of(1), fragments[2].address);
  // The last payload is cut off its pack file.
  std::filesystem::resize_file(pack_path(root, 0x10, last->pack_file), last->pack_offset + 100);
  ASSERT_TRUE(run(store->load_all_buckets()));
  run([](std::shared_ptr<ImmutableStore> s, std::uint32_t id) -> base::Task<void> {
    co_await s->group(0x10).packstore->retire_writable_packfile(id);
  }(store, last->pack_file));
  PackfileCompaction done = run(compact_packfile(store, 0x10, last->pack_file));
  EXPECT_FALSE(done.emptied);
  EXPECT_EQ(record_of(store, partition_of(1), fragments[2].address)->pack_file, last->pack_file);
  EXPECT_EQ(std::filesystem::file_size(pack_path(root, 0x10, last->pack_file)), last->pack_offset + 100u);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(store->get(partition_of(1), fragments[i].address)));
  // The whole run refuses a group whose payloads do not check out.
  auto step = run(store->compact(1, 0x10, false, nullptr));
  EXPECT_FALSE(step);
}

TEST(ImmutableStoreCompaction, LeavesAGroupWithASetAsideBucketAlone) {
  TempRoot root;
  std::vector<TestFragment> fragments;
  {
    auto store = open_store(root);
    for (std::uint64_t s = 0; fragments.size() < 4; ++s) {
      TestFragment f = make_fragment(make_content(s, 500));
      if (f.address.hash[0] != 0x20) continue;
      ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
      fragments.push_back(std::move(f));
    }
    ASSERT_TRUE(run(store->flush(true)));
  }
  write_bytes(bucket_file_path(root.store_dir(), 0x20, 0), std::vector<std::uint8_t>(5, 0));
  const std::uint64_t before = std::filesystem::file_size(pack_path(root, 0x20, 1));
  auto store = open_store(root);
  auto step = run(store->compact(1, 0x20, false, nullptr));
  ASSERT_TRUE(step);
  EXPECT_EQ(std::filesystem::file_size(pack_path(root, 0x20, 1)), before);
}

TEST(ImmutableStoreVerify, FindsAFlippedByteAndHealsOnlyWhatIsProvenBad) {
  TempRoot root;
  std::vector<TestFragment> fragments;
  {
    auto store = open_store(root);
    for (std::uint64_t s = 0; s < 40; ++s) {
      TestFragment f = s % 2 ? make_fragment(text_content(s, 6000), {}, true) : make_fragment(make_content(s, 700));
      ASSERT_TRUE(run(store->put(partition_of(1), f.address, f.header, f.payload, false)));
      fragments.push_back(std::move(f));
    }
    ASSERT_TRUE(run(store->flush(true)));
  }
  // One fragment with a flipped byte, one alone in its group whose pack file
  // is cut short.
  std::map<std::uint32_t, int> per_group;
  for (const auto& f : fragments) per_group[f.address.hash[0]] += 1;
  std::size_t lonely = 0;
  while (per_group[fragments[lonely].address.hash[0]] != 1 || lonely == 4) ++lonely;
  auto store = open_store(root);
  auto bad = record_of(store, partition_of(1), fragments[4].address);
  auto unreadable = record_of(store, partition_of(1), fragments[lonely].address);
  store.reset();
  flip_byte(pack_path(root, fragments[4].address.hash[0], bad->pack_file), bad->pack_offset + 3);
  std::filesystem::resize_file(pack_path(root, fragments[lonely].address.hash[0], unreadable->pack_file),
                               unreadable->pack_offset + 1);
  store = open_store(root);
  {
    LogCapture log;
    run(store->verify(false));
    EXPECT_TRUE(log.contains(base::LogLevel::Warn, "Raw data failed hash validation: group " +
                                                       std::to_string(fragments[4].address.hash[0])));
    EXPECT_TRUE(log.contains(base::LogLevel::Debug, "Verified 38 fragments with payloads of 40 total fragments"));
    EXPECT_TRUE(record_of(store, partition_of(1), fragments[4].address));
  }
  {
    LogCapture log;
    run(store->verify(true));
    EXPECT_TRUE(log.contains(base::LogLevel::Debug, "Store healing complete"));
  }
  EXPECT_FALSE(record_of(store, partition_of(1), fragments[4].address));
  EXPECT_TRUE(record_of(store, partition_of(1), fragments[lonely].address)) << "a read failure is no proof of damage";
  store.reset();
  store = open_store(root);
  EXPECT_FALSE(record_of(store, partition_of(1), fragments[4].address));
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (i == 4 || i == lonely) continue;
    ASSERT_TRUE(run(store->get(partition_of(1), fragments[i].address))) << i;
  }
}

}  // namespace
}  // namespace murv::storage
