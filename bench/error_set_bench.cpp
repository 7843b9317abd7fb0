#include <benchmark/benchmark.h>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

es::Result<int, es::StoreError> store_call(int v) {
  if (v < 0) [[unlikely]] return es::fail(es::SlowDown{});
  return v + 1;
}

es::Result<int, es::StoreError> store_internal(int v) {
  if (v < 0) [[unlikely]] return es::fail_text("bad record");
  return v + 1;
}

std::expected<int, int> raw_call(int v) {
  if (v < 0) [[unlikely]] return std::unexpected(v);
  return v + 1;
}

es::Result<int, es::BranchError> forwarded(int v) {
  int r = MURV_TRY(store_call(v), "Failed to store data in mutable store");
  return r;
}

std::expected<int, int> raw_propagated(int v) {
  auto r = raw_call(v);
  if (!r) return std::unexpected(r.error());
  return *r;
}

// The success path of the call-site step against a bare std::expected.
void BM_ForwardSuccess(benchmark::State& state) {
  int v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    auto r = forwarded(v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ForwardSuccess);

void BM_RawExpectedSuccess(benchmark::State& state) {
  int v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    auto r = raw_propagated(v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RawExpectedSuccess);

void BM_ForwardSuccessFormattedContext(benchmark::State& state) {
  int v = 1;
  std::string path = "some/repository/path";
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    auto r = es::forward<es::BranchError>(store_call(v), es::context_fmt("Invalid path {}", path));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ForwardSuccessFormattedContext);

// Failure path: the kind exists in the target set.
void BM_ForwardFailureKeepsKind(benchmark::State& state) {
  int v = -1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    auto r = forwarded(v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ForwardFailureKeepsKind);

// Failure path: an Internal taken over by another set.
void BM_ForwardFailureInternal(benchmark::State& state) {
  int v = -1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    auto r = es::forward<es::StageError>(store_internal(v), "Failed to stage change");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ForwardFailureInternal);

// A long chain stays bounded at sixteen frames.
void BM_ForwardChainOf32(benchmark::State& state) {
  for (auto _ : state) {
    es::Result<int, es::StoreError> r = store_call(-1);
    es::Result<int, es::StoreError> out = std::move(r);
    for (int i = 0; i < 32; ++i) out = es::forward<es::StoreError>(std::move(out), "step");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ForwardChainOf32);

}  // namespace

BENCHMARK_MAIN();
