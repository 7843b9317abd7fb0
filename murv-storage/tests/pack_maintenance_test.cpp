// The background evictor and compactor of a store and the one-off runs a crossed
// limit schedules, driven against a store that records what it is asked to do.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "murv-storage/src/local/immutable/store_metrics.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"
#include "murv-storage/src/local/maintenance/store_maintenance.hpp"
#include "murv-storage/tests/immutable_test_support.hpp"
#include "murv-storage/tests/storage_test_support.hpp"

namespace murv::storage {
namespace {

using namespace std::chrono_literals;
namespace es = murv::error_set;

struct Call {
  enum Kind { Evict, Compact } kind;
  std::uint64_t amount = 0;  // capacity or max size
  std::optional<std::uint64_t> resume;
  bool flag = false;
  std::shared_ptr<MaintenanceProgress> progress;
};

// Answers evict and compact from a script and records every call; nothing else is used.
class RecordingStore final : public ImmutableStoreInterface {
 public:
  std::optional<std::uint64_t> resume_point;
  std::vector<std::optional<std::uint64_t>> compact_answers;  // taken in order; then none
  bool compact_fails = false;

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits until `n` calls were made (or a second passed).
  bool wait_calls(std::size_t n) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return calls_.size() >= n; });
  }

  Task<es::Result<std::uint64_t, StoreError>> evict(std::uint64_t capacity, bool flag,
                                                    std::shared_ptr<MaintenanceProgress> progress) override {
    if (progress) {
      progress->eviction_begin(capacity);
      progress->eviction_end(3);
    }
    record({Call::Evict, capacity, std::nullopt, flag, progress});
    co_return 3;
  }
  Task<es::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t size_limit, std::optional<std::uint64_t> resume_group, bool flag,
      std::shared_ptr<MaintenanceProgress> progress) override {
    std::optional<std::uint64_t> answer;
    {
      std::lock_guard lock(mutex_);
      if (answer_index_ < compact_answers.size()) answer = compact_answers[answer_index_++];
    }
    if (progress) progress->compaction_progress(100);
    record({Call::Compact, size_limit, resume_group, flag, progress});
    if (compact_fails) co_return std::unexpected(es::internal_error_from_text<StoreError>("disk on fire"));
    co_return answer;
  }
  Task<std::optional<std::uint64_t>> compaction_resume_point() override { co_return resume_point; }

  StoreTypeId store_type_id() const override { return {}; }
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return 0; }
  std::uint32_t parameter_span() const override { return 1; }
  std::uint32_t parameter_count() const override { return 1; }
  Task<es::Result<GetAnswer, StoreError>> get(Partition, Address) override { co_return unused<GetAnswer>(); }
  Task<es::Result<GetIntoAnswer, StoreError>> get_into(Partition, Address, std::span<std::uint8_t>) override {
    co_return unused<GetIntoAnswer>();
  }
  Task<bool> wait_bucket_locks(std::chrono::nanoseconds) override { co_return true; }
  Task<es::Result<void, StoreError>> resolve(Partition, std::span<const Address>, std::span<ResolvedAddress>) override {
    co_return unused<void>();
  }
  Task<es::Result<MetadataAnswer, StoreError>> metadata(Partition, Address) override {
    co_return unused<MetadataAnswer>();
  }
  Task<es::Result<void, StoreError>> put(Partition, Address, Fragment, std::optional<Bytes>, bool) override {
    co_return unused<void>();
  }
  Task<es::Result<void, StoreError>> obliterate(Partition, Address, std::shared_ptr<ObliterateCounters>) override {
    co_return unused<void>();
  }
  Task<void> maintenance_barrier(bool) override { co_return; }
  std::shared_ptr<ImmutableStoreInterface> optional_handle() override { return nullptr; }
  Task<es::Result<void, StoreError>> flush(bool) override { co_return unused<void>(); }
  Task<std::uint64_t> entry_count() override { co_return 0; }
  Task<void> verify(bool) override { co_return; }
  Task<es::Result<void, StoreError>> copy(Partition, Address, Partition, Context, bool) override {
    co_return unused<void>();
  }

 private:
  template <typename T>
  static es::Result<T, StoreError> unused() {
    return std::unexpected(es::internal_error_from_text<StoreError>("not used by maintenance"));
  }
  void record(Call call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  std::size_t answer_index_ = 0;
};

// The events a command received.
class EventSink final : public MaintenanceProgress {
 public:
  void eviction_begin(std::uint64_t v) override { add("evictionBegin", v); }
  void eviction_progress(std::uint64_t v) override { add("evictionProgress", v); }
  void eviction_end(std::uint64_t v) override { add("evictionEnd", v); }
  void compaction_begin(std::uint64_t v) override { add("compactionBegin", v); }
  void compaction_progress(std::uint64_t v) override { add("compactionProgress", v); }
  void compaction_end(std::uint64_t v) override { add("compactionEnd", v); }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void add(std::string_view name, std::uint64_t v) {
    std::lock_guard lock(mutex_);
    events_.push_back(fmt::format("{} {}", name, v));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// The command "running on the current task" as far as these tests are concerned.
std::mutex current_mutex;
std::shared_ptr<MaintenanceProgress> current_command;

void install_hook() {
  set_maintenance_event_hook([] {
    std::lock_guard lock(current_mutex);
    return current_command;
  });
}

// 120 fragments put and flushed, every other one obliterated: half of the pack bytes
// are dead. Answers the live ones (none when a step failed).
std::vector<immutable_testing::TestFragment> fill_half_obliterated(const std::shared_ptr<ImmutableStore>& store) {
  namespace it = immutable_testing;
  std::vector<it::TestFragment> live;
  auto counters = std::make_shared<ObliterateCounters>();
  for (std::uint64_t s = 0; s < 120; ++s) {
    it::TestFragment f = it::make_fragment(it::make_content(s, 300 + s % 200));
    if (!it::run(store->put(it::partition_of(1), f.address, f.header, f.payload, false))) return {};
    if (s % 2 == 0) {
      live.push_back(std::move(f));
    } else if (!it::run(store->obliterate(it::partition_of(1), f.address, counters))) {
      return {};
    }
  }
  if (!it::run(store->flush(true))) return {};
  return live;
}

std::uint64_t pack_bytes_of(const std::shared_ptr<ImmutableStore>& store) {
  std::vector<Packstore*> packstores;
  for (std::uint32_t g = 0; g < 256; ++g) packstores.push_back(store->group(g).packstore.get());
  return immutable_testing::run(total_pack_size(packstores));
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(StoreMaintenance, NoLimitsStartNoTask) {
  testing::LogCapture logs;
  auto store = std::make_shared<RecordingStore>();
  start_store_maintenance(store, MaintenanceConfig{.max_capacity = 0, .eviction_delay = 1ms, .compaction_delay = 1ms});
  start_store_maintenance(store, MaintenanceConfig{});
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(store->calls().empty());
  EXPECT_FALSE(logs.contains("enforcing"));
}

TEST(StoreMaintenance, TheEvictorRunsPeriodicallyWithItsFloorAndEndsWithTheStore) {
  testing::LogCapture logs;
  auto store = std::make_shared<RecordingStore>();
  start_store_maintenance(store, MaintenanceConfig{.max_capacity = 1000, .eviction_delay = 5ms});
  ASSERT_TRUE(store->wait_calls(3));
  for (const auto& call : store->calls()) {
    EXPECT_EQ(call.kind, Call::Evict);
    EXPECT_EQ(call.amount, 1048576u);
    EXPECT_FALSE(call.flag);
    EXPECT_FALSE(call.progress) << "the periodic tasks report to no command";
  }
  EXPECT_EQ(logs.count(base::LogLevel::Info, "Store evictor enforcing max capacity of 1048576"), 1u);
  std::weak_ptr<RecordingStore> weak = store;
  store.reset();
  EXPECT_TRUE(eventually([&] { return logs.contains("Store evictor exiting"); }));
  EXPECT_TRUE(weak.expired()) << "the evictor must not keep a closed store alive";
}

TEST(StoreMaintenance, TheCompactorContinuesAStepAtOnceAndSleepsAfterAFinishedRun) {
  testing::LogCapture logs;
  auto store = std::make_shared<RecordingStore>();
  store->compact_answers = {8, 16, std::nullopt};
  start_store_maintenance(store, MaintenanceConfig{.max_size = 5000, .compaction_delay = 30ms});
  ASSERT_TRUE(store->wait_calls(4));
  const auto calls = store->calls();
  EXPECT_EQ(calls[0].resume, std::nullopt);
  EXPECT_EQ(calls[1].resume, std::optional<std::uint64_t>(8));
  EXPECT_EQ(calls[2].resume, std::optional<std::uint64_t>(16));
  EXPECT_EQ(calls[3].resume, std::nullopt);
  for (const auto& call : calls) EXPECT_EQ(call.amount, 5000u);
  EXPECT_EQ(logs.count(base::LogLevel::Info, "Store compactor enforcing max size of 5000"), 1u);
  EXPECT_EQ(logs.count(base::LogLevel::Info, "Store compactor completed a step, now at 8"), 1u);
  EXPECT_GE(logs.count(base::LogLevel::Info, "Store compactor finished"), 1u);
  store.reset();
  EXPECT_TRUE(eventually([&] { return logs.contains("Store compactor exiting"); }));
}

TEST(StoreMaintenance, AStoredResumePointIsTakenUpWithoutWaiting) {
  auto store = std::make_shared<RecordingStore>();
  store->resume_point = 40;
  start_store_maintenance(store, MaintenanceConfig{.max_size = 7, .compaction_delay = std::chrono::hours(1)});
  ASSERT_TRUE(store->wait_calls(1));
  EXPECT_EQ(store->calls()[0].resume, std::optional<std::uint64_t>(40));
}

TEST(StoreMaintenance, AFailedCompactionEndsTheCompactor) {
  testing::LogCapture logs;
  auto store = std::make_shared<RecordingStore>();
  store->compact_fails = true;
  store->resume_point = 1;
  start_store_maintenance(store, MaintenanceConfig{.max_size = 7, .compaction_delay = 1ms});
  ASSERT_TRUE(eventually([&] { return logs.contains("Store compactor exiting"); }));
  EXPECT_EQ(logs.count(base::LogLevel::Error, "Store compactor failed: disk on fire"), 1u);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(store->calls().size(), 1u);
}

TEST(StoreMaintenance, CrossingALimitSchedulesOneRunWhoseEventsReachTheCommand) {
  install_hook();
  auto command = std::make_shared<EventSink>();
  {
    std::lock_guard lock(current_mutex);
    current_command = command;
  }
  auto store = std::make_shared<RecordingStore>();
  auto maintenance = std::make_shared<StoreMaintenance>();
  maintenance->max_size = 1000;
  maintenance->max_capacity = 10;
  maintenance->sync = true;

  // Without the store set nothing can run.
  report_pack_bytes(maintenance, 5000);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(store->calls().empty());
  maintenance->compaction_scheduled = false;
  maintenance->pack_bytes = 0;

  maintenance->store.set(std::weak_ptr<ImmutableStoreInterface>(store));
  report_pack_bytes(maintenance, 600);
  report_pack_bytes(maintenance, 400);  // exactly at the limit: nothing yet
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(store->calls().empty());
  report_pack_bytes(maintenance, 1);
  report_pack_bytes(maintenance, 5000);  // already scheduled
  ASSERT_TRUE(store->wait_calls(1));
  report_fragments(maintenance, 11);
  ASSERT_TRUE(store->wait_calls(2));
  std::this_thread::sleep_for(30ms);

  const auto calls = store->calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto& compaction = calls[0].kind == Call::Compact ? calls[0] : calls[1];
  const auto& eviction = calls[0].kind == Call::Evict ? calls[0] : calls[1];
  EXPECT_EQ(compaction.amount, 1000u);
  EXPECT_TRUE(compaction.flag);
  EXPECT_EQ(compaction.progress, command);
  EXPECT_EQ(eviction.amount, 10u) << "a one-off eviction has no floor";
  EXPECT_EQ(eviction.progress, command);
  const auto events = command->events();
  EXPECT_NE(std::find(events.begin(), events.end(), "compactionProgress 100"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "evictionBegin 10"), events.end());
  {
    std::lock_guard lock(current_mutex);
    current_command.reset();
  }
}

// The whole road on a store on disk: a crossed size limit schedules a compaction that
// reaches the command's events; a paused store compacts nothing until it resumes.
TEST(StoreMaintenance, ARealStoreIsCompactedOnScheduleAndNotWhilePaused) {
  namespace it = immutable_testing;
  install_hook();
  auto command = std::make_shared<EventSink>();
  {
    std::lock_guard lock(current_mutex);
    current_command = command;
  }
  testing::LogCapture logs;
  it::TempRoot root;
  auto store = it::open_store(root);
  ASSERT_TRUE(store);
  const auto live = fill_half_obliterated(store);
  ASSERT_FALSE(live.empty());
  auto pack_bytes = [&] { return pack_bytes_of(store); };
  const std::uint64_t before = pack_bytes();
  const auto maintenance = store->maintenance();
  maintenance->max_size = 1;
  auto done_runs = [&] { return logs.count(base::LogLevel::Info, "Store compactor done"); };

  // Paused: the scheduled run ends without touching a pack file.
  it::run(store->maintenance_barrier(true));
  maintenance->compaction_scheduled = false;
  report_pack_bytes(maintenance, 2);
  ASSERT_TRUE(eventually([&] { return done_runs() == 1; }));
  EXPECT_EQ(pack_bytes(), before);
  EXPECT_TRUE(store->compaction_mutex.try_acquire()) << "a paused store runs no compaction";

  // Resumed: the next crossing compacts, and the command hears how much came back.
  store->maintenance_stop.fetch_sub(1);
  maintenance->compaction_scheduled = false;
  report_pack_bytes(maintenance, 2);
  ASSERT_TRUE(eventually([&] { return done_runs() == 2; }));
  const std::uint64_t after = pack_bytes();
  EXPECT_LT(after, before);
  std::uint64_t reported = 0;
  for (const auto& event : command->events()) {
    if (event.starts_with("compactionProgress ")) reported += std::stoull(event.substr(19));
  }
  EXPECT_EQ(reported, before - after);
  for (const auto& f : live) EXPECT_TRUE(it::run(store->get(it::partition_of(1), f.address)));

  // A drain waits for a run in progress; afterwards nothing runs.
  maintenance->compaction_scheduled = false;
  report_pack_bytes(maintenance, 2);
  it::run(store->maintenance_barrier(true));
  EXPECT_TRUE(store->compaction_mutex.try_acquire());
  EXPECT_TRUE(store->maintenance_mutex.try_acquire());
  {
    std::lock_guard lock(current_mutex);
    current_command.reset();
  }
}

// Started by its opener, a store on disk runs both periodic tasks: the evictor calls
// evict on every period, the compactor gives the bytes of obliterated payloads back.
// Closing the store ends both at their next wake-up, and neither keeps it alive.
TEST(StoreMaintenance, ARealStoreRunsItsPeriodicTasksUntilItIsClosed) {
  namespace it = immutable_testing;
  testing::LogCapture logs;
  it::TempRoot root;
  auto store = it::open_store(root);
  ASSERT_TRUE(store);
  ASSERT_FALSE(fill_half_obliterated(store).empty());
  const std::uint64_t before = pack_bytes_of(store);
  base::metrics::Attributes evict_ok = operation_attributes("evict");
  evict_ok.push_back({"success", true});
  auto evictions = [&] { return store->metrics().operation_duration->series(evict_ok).count; };
  const std::uint64_t evictions_before = evictions();

  start_store_maintenance(store, MaintenanceConfig{.max_capacity = 1000,
                                                   .max_size = 1,
                                                   .eviction_delay = 5ms,
                                                   .compaction_delay = 5ms});
  ASSERT_TRUE(eventually([&] { return evictions() >= evictions_before + 3; }));
  ASSERT_TRUE(eventually([&] { return logs.count(base::LogLevel::Info, "Store compactor finished") >= 1; }));
  EXPECT_LT(pack_bytes_of(store), before);
  EXPECT_EQ(logs.count(base::LogLevel::Error, "Store compactor failed"), 0u);
  EXPECT_EQ(logs.count(base::LogLevel::Error, "Store evictor failed"), 0u);

  std::weak_ptr<ImmutableStore> weak = store;
  store.reset();
  EXPECT_TRUE(eventually([&] { return logs.contains("Store evictor exiting") && logs.contains("Store compactor exiting"); }));
  EXPECT_TRUE(eventually([&] { return weak.expired(); })) << "a closed store must not be kept alive";
}

}  // namespace
}  // namespace murv::storage
