// A small in-process metrics facility: a process-wide meter provider, meters
// by scope name, u64 counters and gauges and f64 histograms with explicit
// bucket bounds, each recording under a set of attributes. Nothing is
// exported; tests and debugging read the aggregated values back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

namespace murv::base::metrics {

using AttributeValue = std::variant<std::string, bool, std::int64_t>;

struct Attribute {
  std::string key;
  AttributeValue value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
  friend auto operator<=>(const Attribute&, const Attribute&) = default;
};

// Up to 8 attributes stay inline.
using Attributes = boost::container::small_vector<Attribute, 8>;

// The aggregated series of one instrument are keyed by their attribute list.
using SeriesKey = std::vector<Attribute>;

class Counter {
 public:
  void add(std::uint64_t value, const Attributes& attributes = {});
  // Sum recorded under exactly these attributes (0 when none).
  std::uint64_t value(const Attributes& attributes = {}) const;

 private:
  mutable std::mutex mutex_;
  std::map<SeriesKey, std::uint64_t> series_;
};

class Gauge {
 public:
  void record(std::uint64_t value, const Attributes& attributes = {});
  std::optional<std::uint64_t> value(const Attributes& attributes = {}) const;

 private:
  mutable std::mutex mutex_;
  std::map<SeriesKey, std::uint64_t> series_;
};

struct HistogramSeries {
  std::uint64_t count = 0;
  double sum = 0;
  std::vector<std::uint64_t> bucket_counts;  // bounds.size() + 1 buckets
  double last = 0;                           // the most recent recording
};

class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)) {}
  void record(double value, const Attributes& attributes = {});
  HistogramSeries series(const Attributes& attributes = {}) const;
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  mutable std::mutex mutex_;
  std::map<SeriesKey, HistogramSeries> series_;
};

// Instruments are created once per full name ("<scope>.<name>"); a second
// creation under the same name answers the same instrument, so two stores of
// one process record into the same series.
class Meter {
 public:
  explicit Meter(std::string scope) : scope_(std::move(scope)) {}
  const std::string& scope() const { return scope_; }

  std::shared_ptr<Counter> counter(std::string_view name, std::string_view unit = {});
  std::shared_ptr<Gauge> gauge(std::string_view name, std::string_view unit = {});
  std::shared_ptr<Histogram> histogram(std::string_view name, std::string_view unit, std::vector<double> bounds);

 private:
  std::string scope_;
};

class MeterProvider {
 public:
  Meter meter(std::string_view scope) { return Meter(std::string(scope)); }

  std::shared_ptr<Counter> find_counter(std::string_view full_name) const;
  std::shared_ptr<Gauge> find_gauge(std::string_view full_name) const;
  std::shared_ptr<Histogram> find_histogram(std::string_view full_name) const;
  std::string unit(std::string_view full_name) const;

 private:
  friend class Meter;
  struct Entry {
    std::string unit;
    std::shared_ptr<Counter> counter;
    std::shared_ptr<Gauge> gauge;
    std::shared_ptr<Histogram> histogram;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> instruments_;
};

MeterProvider& meter_provider();

}  // namespace murv::base::metrics
