#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <thread>
#include <vector>

#include "murv-base/src/metrics/metrics.hpp"

namespace murv::base::metrics {
namespace {

// The provider is process-wide: every run of a test gets meters of its own, so that
// repeated runs (--gtest_repeat) do not add to an earlier run's series.
std::string fresh(std::string_view name) {
  static int runs = 0;
  return fmt::format("{}.run{}", name, ++runs);
}

TEST(Metrics, InstrumentsOfOneNameShareTheirSeries) {
  const std::string name = fresh("test.metrics.shared");
  Meter a = meter_provider().meter(name);
  Meter b = meter_provider().meter(name);
  auto first = a.counter("hits");
  auto second = b.counter("hits");
  EXPECT_EQ(first, second);
  first->add(2, {{"group", std::string("7")}});
  second->add(3, {{"group", std::string("7")}});
  second->add(5, {{"group", std::string("8")}});
  EXPECT_EQ(first->value({{"group", std::string("7")}}), 5u);
  EXPECT_EQ(first->value({{"group", std::string("8")}}), 5u);
  EXPECT_EQ(first->value(), 0u);
  EXPECT_EQ(meter_provider().find_counter(name + ".hits"), first);
  EXPECT_EQ(meter_provider().find_counter(name + ".misses"), nullptr);
}

TEST(Metrics, GaugeKeepsTheLastValuePerAttributeSet) {
  auto gauge = meter_provider().meter(fresh("test.metrics.gauge")).gauge("size");
  EXPECT_FALSE(gauge->value().has_value());
  gauge->record(10);
  gauge->record(4);
  gauge->record(9, {{"group", std::string("1")}});
  EXPECT_EQ(gauge->value(), 4u);
  EXPECT_EQ(gauge->value({{"group", std::string("1")}}), 9u);
}

TEST(Metrics, HistogramCountsIntoExplicitBuckets) {
  const std::string name = fresh("test.metrics.histogram");
  auto histogram = meter_provider().meter(name).histogram("duration", "milliseconds", {10, 30, 50});
  EXPECT_EQ(meter_provider().unit(name + ".duration"), "milliseconds");
  Attributes attributes = {{"context", std::string("evict")}, {"success", true}};
  struct Case {
    double value;
    std::size_t bucket;
  };
  const Case cases[] = {{0, 0}, {10, 0}, {10.5, 1}, {30, 1}, {49, 2}, {50, 2}, {51, 3}, {1e9, 3}};
  for (const auto& c : cases) histogram->record(c.value, attributes);
  auto series = histogram->series(attributes);
  EXPECT_EQ(series.count, std::size(cases));
  EXPECT_EQ(series.last, 1e9);
  std::vector<std::uint64_t> expected(4, 0);
  for (const auto& c : cases) expected[c.bucket] += 1;
  EXPECT_EQ(series.bucket_counts, expected);
  // Another attribute order is another series.
  EXPECT_EQ(histogram->series({{"success", true}, {"context", std::string("evict")}}).count, 0u);
}

TEST(Metrics, RecordingsFromManyThreadsAreAllKept) {
  auto counter = meter_provider().meter(fresh("test.metrics.threads")).counter("adds");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter->add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter->value(), 8000u);
}

}  // namespace
}  // namespace murv::base::metrics
