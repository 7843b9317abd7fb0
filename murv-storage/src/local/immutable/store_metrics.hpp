// The metric instruments of a local immutable store (meter scope
// "oxt.store.immutable.local"). Two stores of one process share the series.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "murv-base/src/metrics/metrics.hpp"

namespace murv::storage {

inline constexpr std::string_view STORE_METER_SCOPE = "oxt.store.immutable.local";

struct ImmutableStoreMetrics {
  std::shared_ptr<base::metrics::Histogram> operation_duration;
  std::shared_ptr<base::metrics::Gauge> compaction_target_size;
  std::shared_ptr<base::metrics::Gauge> compaction_total_size;
  std::shared_ptr<base::metrics::Gauge> compaction_group_target_size;
  std::shared_ptr<base::metrics::Counter> compaction_group_evicted_count;
  std::shared_ptr<base::metrics::Gauge> compaction_group_evicted_size;
  std::shared_ptr<base::metrics::Gauge> compaction_group_final_total_size;
  std::shared_ptr<base::metrics::Gauge> compaction_final_size;
};

ImmutableStoreMetrics create_store_metrics();

// [store = "local", context = <context>]; the recorder appends "success".
base::metrics::Attributes operation_attributes(std::string_view context);
// [group = "<decimal group number>"].
base::metrics::Attributes group_attributes(std::uint64_t group);

// Whole milliseconds since `start`, as the duration histogram takes them.
double elapsed_whole_milliseconds(std::chrono::steady_clock::time_point start,
                                  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now());

void record_operation_duration(const ImmutableStoreMetrics& metrics, std::string_view context, bool success,
                               std::chrono::steady_clock::time_point start);

}  // namespace murv::storage
