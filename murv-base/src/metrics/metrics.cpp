#include "murv-base/src/metrics/metrics.hpp"

#include <algorithm>

namespace murv::base::metrics {

namespace {
SeriesKey key_of(const Attributes& attributes) { return SeriesKey(attributes.begin(), attributes.end()); }
}  // namespace

void Counter::add(std::uint64_t value, const Attributes& attributes) {
  std::lock_guard lock(mutex_);
  series_[key_of(attributes)] += value;
}

std::uint64_t Counter::value(const Attributes& attributes) const {
  std::lock_guard lock(mutex_);
  auto it = series_.find(key_of(attributes));
  return it == series_.end() ? 0 : it->second;
}

void Gauge::record(std::uint64_t value, const Attributes& attributes) {
  std::lock_guard lock(mutex_);
  series_[key_of(attributes)] = value;
}

std::optional<std::uint64_t> Gauge::value(const Attributes& attributes) const {
  std::lock_guard lock(mutex_);
  auto it = series_.find(key_of(attributes));
  if (it == series_.end()) return std::nullopt;
  return it->second;
}

void Histogram::record(double value, const Attributes& attributes) {
  std::lock_guard lock(mutex_);
  HistogramSeries& s = series_[key_of(attributes)];
  if (s.bucket_counts.empty()) s.bucket_counts.assign(bounds_.size() + 1, 0);
  // A value equal to a bound falls into the bucket that the bound closes.
  auto bucket = static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin());
  s.bucket_counts[bucket] += 1;
  s.count += 1;
  s.sum += value;
  s.last = value;
}

HistogramSeries Histogram::series(const Attributes& attributes) const {
  std::lock_guard lock(mutex_);
  auto it = series_.find(key_of(attributes));
  if (it == series_.end()) {
    HistogramSeries empty;
    empty.bucket_counts.assign(bounds_.size() + 1, 0);
    return empty;
  }
  return it->second;
}

MeterProvider& meter_provider() {
  static MeterProvider provider;
  return provider;
}

std::shared_ptr<Counter> Meter::counter(std::string_view name, std::string_view unit) {
  MeterProvider& p = meter_provider();
  std::lock_guard lock(p.mutex_);
  auto& entry = p.instruments_[scope_ + "." + std::string(name)];
  if (!entry.counter) {
    entry.counter = std::make_shared<Counter>();
    entry.unit = std::string(unit);
  }
  return entry.counter;
}

std::shared_ptr<Gauge> Meter::gauge(std::string_view name, std::string_view unit) {
  MeterProvider& p = meter_provider();
  std::lock_guard lock(p.mutex_);
  auto& entry = p.instruments_[scope_ + "." + std::string(name)];
  if (!entry.gauge) {
    entry.gauge = std::make_shared<Gauge>();
    entry.unit = std::string(unit);
  }
  return entry.gauge;
}

std::shared_ptr<Histogram> Meter::histogram(std::string_view name, std::string_view unit, std::vector<double> bounds) {
  MeterProvider& p = meter_provider();
  std::lock_guard lock(p.mutex_);
  auto& entry = p.instruments_[scope_ + "." + std::string(name)];
  if (!entry.histogram) {
    entry.histogram = std::make_shared<Histogram>(std::move(bounds));
    entry.unit = std::string(unit);
  }
  return entry.histogram;
}

std::shared_ptr<Counter> MeterProvider::find_counter(std::string_view full_name) const {
  std::lock_guard lock(mutex_);
  auto it = instruments_.find(full_name);
  return it == instruments_.end() ? nullptr : it->second.counter;
}

std::shared_ptr<Gauge> MeterProvider::find_gauge(std::string_view full_name) const {
  std::lock_guard lock(mutex_);
  auto it = instruments_.find(full_name);
  return it == instruments_.end() ? nullptr : it->second.gauge;
}

std::shared_ptr<Histogram> MeterProvider::find_histogram(std::string_view full_name) const {
  std::lock_guard lock(mutex_);
  auto it = instruments_.find(full_name);
  return it == instruments_.end() ? nullptr : it->second.histogram;
}

std::string MeterProvider::unit(std::string_view full_name) const {
  std::lock_guard lock(mutex_);
  auto it = instruments_.find(full_name);
  return it == instruments_.end() ? std::string() : it->second.unit;
}

}  // namespace murv::base::metrics
