// What the store's operations record in its metric instruments, and under
// which attributes. The instruments are process-wide, so every check compares
// a series before and after the operation.
#include "immutable_test_support.hpp"

#include <chrono>

#include "murv-storage/src/local/immutable/bucket_access.hpp"

namespace murv::storage {
namespace {

using namespace immutable_testing;

std::uint64_t duration_count(const std::shared_ptr<ImmutableStore>& store, std::string_view context, bool success) {
  base::metrics::Attributes attributes = operation_attributes(context);
  attributes.push_back({"success", success});
  return store->metrics().operation_duration->series(attributes).count;
}

// Points the record at a pack file that does not exist, so that zeroing its
// payload fails.
void break_location(const std::shared_ptr<ImmutableStore>& store, const Partition& p, const Address& a) {
  run([](std::shared_ptr<ImmutableStore> s, Partition p, Address a) -> base::Task<void> {
    auto locked = co_await write_lock_bucket(s, a.hash);
    if (!locked) co_return;
    BucketSearch found = search(locked->bucket->tables, p, a, SearchDepth::Full);
    if (found.kind == MatchKind::MatchFull) entry_at_mut(locked->bucket->tables, found.found).data.pack_file = 99;
  }(store, p, a));
}

TEST(ImmutableStoreMetrics, DurationsAreWholeMilliseconds) {
  using namespace std::chrono;
  const steady_clock::time_point start = steady_clock::time_point{} + hours(1);
  struct Case {
    steady_clock::duration elapsed;
    double recorded;
  };
  const Case cases[] = {
      {microseconds(999'999), 999.0},
      {microseconds(1'500), 1.0},
      {microseconds(999), 0.0},
      {seconds(2) + nanoseconds(1), 2000.0},
      {-milliseconds(5), 0.0},  // a clock that went backwards
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elapsed_whole_milliseconds(start, start + c.elapsed), c.recorded)
        << duration_cast<microseconds>(c.elapsed).count() << " us";
  }
}

TEST(ImmutableStoreMetrics, InstrumentsAndTheirAttributes) {
  auto store = run(open_immutable_store(std::nullopt, test_options()));
  ASSERT_TRUE(store);
  const ImmutableStoreMetrics& m = (*store)->metrics();
  const std::vector<double> bounds = {10,   30,   50,    100,   200,   300,   400,   500,
                                      1200, 2000, 5000, 10000, 15000, 20000, 30000, 60000};
  EXPECT_EQ(m.operation_duration->bounds(), bounds);
  EXPECT_EQ(operation_attributes("evict"),
            (base::metrics::Attributes{{"store", std::string("local")}, {"context", std::string("evict")}}));
  EXPECT_EQ(group_attributes(7), (base::metrics::Attributes{{"group", std::string("7")}}));
  EXPECT_EQ(group_attributes(255), (base::metrics::Attributes{{"group", std::string("255")}}));
}

TEST(ImmutableStoreMetrics, OperationsRecordTheirDurationAndOutcome) {
  TempRoot first_root;
  TempRoot second_root;
  auto first = open_store(first_root);
  auto second = open_store(second_root);
  ASSERT_TRUE(first && second);
  // Two stores of one process record into the same series.
  EXPECT_EQ(first->metrics().operation_duration, second->metrics().operation_duration);
  const std::uint64_t evictions = duration_count(first, "evict", true);
  EXPECT_TRUE(run(first->evict(1 << 20, false, nullptr)));
  EXPECT_TRUE(run(second->evict(1 << 20, false, nullptr)));
  EXPECT_EQ(duration_count(first, "evict", true), evictions + 2);

  auto counters = std::make_shared<ObliterateCounters>();
  TestFragment kept = make_fragment(make_content(1, 500));
  TestFragment broken = make_fragment(make_content(2, 500));
  for (const TestFragment* f : {&kept, &broken}) {
    ASSERT_TRUE(run(first->put(partition_of(1), f->address, f->header, f->payload, false)));
  }
  const std::uint64_t succeeded = duration_count(first, "obliterate", true);
  const std::uint64_t failed = duration_count(first, "obliterate", false);

  ASSERT_TRUE(run(first->obliterate(partition_of(1), kept.address, counters)));
  EXPECT_EQ(duration_count(first, "obliterate", true), succeeded + 1);

  // Refused before the record is reached: nothing is recorded.
  TestFragment unknown = make_fragment(make_content(3, 500));
  auto refused = run(first->obliterate(partition_of(1), unknown.address, counters));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().holds<error_set::AddressNotFound>());
  EXPECT_EQ(duration_count(first, "obliterate", false), failed);

  // Failing while the payload is zeroed: recorded as a failure.
  break_location(first, partition_of(1), broken.address);
  auto zeroing = run(first->obliterate(partition_of(1), broken.address, counters));
  ASSERT_FALSE(zeroing);
  EXPECT_EQ(duration_count(first, "obliterate", false), failed + 1);
  EXPECT_EQ(duration_count(first, "obliterate", true), succeeded + 1);
  EXPECT_FALSE(is_obliterated(*record_of(first, partition_of(1), broken.address)));
}

}  // namespace
}  // namespace murv::storage
