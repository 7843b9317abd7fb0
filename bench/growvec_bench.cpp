// Sorted record tables at store scale: one million records inserted through
// search + add, then looked up. The stores spread records over buckets by the
// key's first byte, so the main cases use 256 tables; the single-table cases
// show one large bucket.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "murv-base/src/allocator/growvec/growvec.hpp"
#include "murv-base/src/allocator/growvec/sorted_table.hpp"

namespace {

using murv::base::GrowVec;
using murv::base::IndexEntry;
using murv::base::IndexSearch;
using murv::base::IndexSearchMode;
using murv::base::IndexTable;
using murv::base::MutableRecord;
using murv::base::MutableSearch;
using murv::base::MutableTable;

constexpr std::size_t kRecords = 1'000'000;
constexpr std::size_t kBuckets = 256;

std::vector<MutableRecord> random_mutable_records(std::size_t n) {
  std::mt19937_64 random(42);
  std::vector<MutableRecord> records(n);
  for (auto& r : records) {
    for (auto& b : r.key) b = static_cast<std::uint8_t>(random());
    for (auto& b : r.qualifier) b = static_cast<std::uint8_t>(random());
    r.value.fill(1);
  }
  return records;
}

std::vector<IndexEntry> random_index_entries(std::size_t n) {
  std::mt19937_64 random(43);
  std::vector<IndexEntry> entries(n);
  for (auto& e : entries) {
    for (auto& b : e.hash) b = static_cast<std::uint8_t>(random());
    e.qualifier.fill(0);
    e.context.fill(0);
  }
  return entries;
}

const std::vector<MutableRecord>& mutable_records() {
  static const std::vector<MutableRecord> records = random_mutable_records(kRecords);
  return records;
}

const std::vector<IndexEntry>& index_entries() {
  static const std::vector<IndexEntry> entries = random_index_entries(kRecords);
  return entries;
}

void insert_all(std::vector<MutableTable>& tables, const std::vector<MutableRecord>& records) {
  for (const MutableRecord& r : records) {
    MutableTable& table = tables[r.key[0] % tables.size()];
    MutableSearch s = growvec_search(table, r.key, r.qualifier);
    if (!s.found) sorted_table_add(table, s.position, r);
  }
}

void insert_all(std::vector<IndexTable>& tables, const std::vector<IndexEntry>& entries) {
  for (const IndexEntry& e : entries) {
    IndexTable& table = tables[e.hash[0] % tables.size()];
    IndexSearch s = growvec_search(table, e.hash, e.qualifier, e.context, IndexSearchMode::hash_qualifier_context);
    if (s.status != 3) sorted_table_add(table, s.insertion_point, e);
  }
}

void BM_MutableTableInsert(benchmark::State& state) {
  const auto& records = mutable_records();
  const std::size_t buckets = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<MutableTable> tables(buckets);
    insert_all(tables, records);
    benchmark::DoNotOptimize(tables.data());
    state.PauseTiming();
    tables.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_MutableTableInsert)->Arg(kBuckets)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MutableTableLookup(benchmark::State& state) {
  const auto& records = mutable_records();
  std::vector<MutableTable> tables(kBuckets);
  insert_all(tables, records);
  std::size_t found = 0;
  for (auto _ : state) {
    for (const MutableRecord& r : records) {
      found += growvec_search(tables[r.key[0] % kBuckets], r.key, r.qualifier).found;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_MutableTableLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexTableInsert(benchmark::State& state) {
  const auto& entries = index_entries();
  for (auto _ : state) {
    std::vector<IndexTable> tables(kBuckets);
    insert_all(tables, entries);
    benchmark::DoNotOptimize(tables.data());
    state.PauseTiming();
    tables.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_IndexTableInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexTableLookup(benchmark::State& state) {
  const auto& entries = index_entries();
  std::vector<IndexTable> tables(kBuckets);
  insert_all(tables, entries);
  std::size_t exact = 0;
  for (auto _ : state) {
    for (const IndexEntry& e : entries) {
      exact += growvec_search(tables[e.hash[0] % kBuckets], e.hash, e.qualifier, e.context,
                              IndexSearchMode::hash_qualifier_context)
                   .status == 3;
    }
  }
  benchmark::DoNotOptimize(exact);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_IndexTableLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// One table of a million records built at once, then searched.
void BM_SingleTableBuildAndLookup(benchmark::State& state) {
  const auto& records = mutable_records();
  for (auto _ : state) {
    MutableTable table;
    for (const MutableRecord& r : records) growvec_push(table.records, r);
    table.order = murv::base::build_record_order(table.records);
    std::size_t found = 0;
    for (const MutableRecord& r : records) found += growvec_search(table, r.key, r.qualifier).found;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_SingleTableBuildAndLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

// Insertion into one growing table costs a shift of the order table from the
// insertion point on; this shows how that grows with the table.
void BM_SingleTableInsert(benchmark::State& state) {
  const auto& records = mutable_records();
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    MutableTable table;
    for (std::size_t i = 0; i < n; ++i) {
      MutableSearch s = growvec_search(table, records[i].key, records[i].qualifier);
      if (!s.found) sorted_table_add(table, s.position, records[i]);
    }
    benchmark::DoNotOptimize(growvec_len(table.order));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SingleTableInsert)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

void BM_GrowVecPush(benchmark::State& state) {
  for (auto _ : state) {
    GrowVec<IndexEntry, 32> entries;
    IndexEntry e{};
    for (std::size_t i = 0; i < kRecords; ++i) growvec_push(entries, e);
    benchmark::DoNotOptimize(growvec_len(entries));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_GrowVecPush)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
