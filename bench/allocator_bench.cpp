// Cost of the allocator dispatcher against plain malloc, of the private chunk
// heap, and of the tracking hooks per event.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "murv-base/src/allocator/allocator.hpp"
#include "murv-base/src/allocator/tracking.hpp"

namespace {

using namespace murv::base;

void BM_Malloc(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_Malloc)->Arg(16)->Arg(256)->Arg(4096);

void BM_Dispatch(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = dispatch_allocate(16, size);
    benchmark::DoNotOptimize(p);
    dispatch_release(p, 16, size);
  }
}
BENCHMARK(BM_Dispatch)->Arg(16)->Arg(256)->Arg(4096);

void BM_OperatorNew(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    char* p = new char[size];
    benchmark::DoNotOptimize(p);
    delete[] p;
  }
}
BENCHMARK(BM_OperatorNew)->Arg(16)->Arg(256)->Arg(4096);

void BM_ChunkHeap(benchmark::State& state) {
  Allocator& heap = chunk_heap();
  for (auto _ : state) {
    void* p = heap.allocate(8, 3072);
    benchmark::DoNotOptimize(p);
    heap.release(p, 8, 3072);
  }
}
BENCHMARK(BM_ChunkHeap);

// One allocation and one release record: two stack captures and two queue
// sends. The dump goes to a scratch folder.
void BM_TrackingHooks(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "murv-track-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) {
    state.SkipWithError("no scratch folder");
    return;
  }
  int marker = 0;
  for (auto _ : state) {
    track_allocation(&marker, 64);
    track_release(&marker);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  // The writer keeps its open file; the folder can go.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TrackingHooks)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
