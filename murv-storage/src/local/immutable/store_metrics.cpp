#include "murv-storage/src/local/immutable/store_metrics.hpp"

#include <string>

namespace murv::storage {

namespace {
const base::metrics::Attributes& base_attributes() {
  static const base::metrics::Attributes attributes = {{"store", std::string("local")}};
  return attributes;
}
}  // namespace

ImmutableStoreMetrics create_store_metrics() {
  base::metrics::Meter meter = base::metrics::meter_provider().meter(STORE_METER_SCOPE);
  ImmutableStoreMetrics m;
  m.operation_duration = meter.histogram(
      "operation_duration", "milliseconds",
      {10, 30, 50, 100, 200, 300, 400, 500, 1200, 2000, 5000, 10000, 15000, 20000, 30000, 60000});
  m.compaction_target_size = meter.gauge("compaction_target_size");
  m.compaction_total_size = meter.gauge("compaction_total_size");
  m.compaction_group_target_size = meter.gauge("compaction_group_target_size");
  m.compaction_group_evicted_count = meter.counter("compaction_group_evicted_count");
  m.compaction_group_evicted_size = meter.gauge("compaction_group_evicted_size");
  m.compaction_group_final_total_size = meter.gauge("compaction_group_final_total_size");
  m.compaction_final_size = meter.gauge("compaction_final_size");
  return m;
}

base::metrics::Attributes operation_attributes(std::string_view context) {
  base::metrics::Attributes attributes = base_attributes();
  attributes.push_back({"context", std::string(context)});
  return attributes;
}

base::metrics::Attributes group_attributes(std::uint64_t group) {
  return {{"group", std::to_string(group)}};
}

double elapsed_whole_milliseconds(std::chrono::steady_clock::time_point start,
                                  std::chrono::steady_clock::time_point end) {
  if (end <= start) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
  return static_cast<double>(ms.count());
}

void record_operation_duration(const ImmutableStoreMetrics& metrics, std::string_view context, bool success,
                               std::chrono::steady_clock::time_point start) {
  base::metrics::Attributes attributes = operation_attributes(context);
  attributes.push_back({"success", success});
  metrics.operation_duration->record(elapsed_whole_milliseconds(start), attributes);
}

}  // namespace murv::storage
