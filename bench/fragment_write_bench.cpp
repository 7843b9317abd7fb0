// Chunking, hashing, compressing and storing 1 GiB of mixed content (half random, half
// compressible) into the in-memory store, on one worker thread and on every core, beside BLAKE3
// hashing alone of the same bytes on the same number of threads.
//
// MURV_BENCH_MIB sets the content size in MiB (default 1024; at least 2), e.g. MURV_BENCH_MIB=64
// for a quick run. MURV_COMPRESSION_LEVEL sets the zstd level as everywhere else.
//
// The compression preference is fixed once per process, so the uncompressed runs happen in a
// child process of this benchmark started with --murv-compression-off.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "murv-base/src/runtime/runtime.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

extern char** environ;

namespace murv::storage {
namespace {

// 1 GiB unless MURV_BENCH_MIB asks for another size.
std::size_t content_size() {
  const char* mib = std::getenv("MURV_BENCH_MIB");
  std::size_t size = mib ? std::strtoull(mib, nullptr, 10) : 1024;
  return std::max<std::size_t>(size, 2) << 20;
}
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kHashPiece = 65'536;
constexpr const char* kCompressionOffFlag = "--murv-compression-off";

// 1 MiB blocks, alternately random and text-like.
const Bytes& mixed_content() {
  static const Bytes content = [] {
    const std::size_t total = content_size();
    BytesMut bytes = BytesMut::uninit(total);
    std::mt19937_64 rng(42);
    static const char kWords[] =
        "fragment chunk payload address context partition store revision branch commit merge ";
    for (std::size_t block = 0; block < total / kBlock; ++block) {
      std::uint8_t* out = bytes.data() + block * kBlock;
      if (block % 2 == 0) {
        for (std::size_t i = 0; i < kBlock; i += 8) {
          std::uint64_t v = rng();
          std::memcpy(out + i, &v, 8);
        }
      } else {
        for (std::size_t i = 0; i < kBlock; ++i) {
          out[i] = static_cast<std::uint8_t>(kWords[(i * 7 + block + (rng() & 3)) % (sizeof kWords - 1)]);
        }
      }
    }
    return std::move(bytes).freeze();
  }();
  return content;
}

std::size_t all_cores() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

void BM_Blake3Alone(benchmark::State& state) {
  const Bytes& content = mixed_content();
  std::size_t threads = static_cast<std::size_t>(state.range(0));
  std::size_t pieces = content.size() / kHashPiece;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    std::vector<std::uint8_t> sink(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        std::uint8_t x = 0;
        for (std::size_t p = t; p < pieces; p += threads) x ^= blake3_hash(content.span().subspan(p * kHashPiece, kHashPiece))[0];
        sink[t] = x;
      });
    }
    for (auto& worker : workers) worker.join();
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void BM_StoreMixed(benchmark::State& state) {
  const Bytes& content = mixed_content();
  std::size_t threads = static_cast<std::size_t>(state.range(0));
  base::RuntimeOptions options;
  options.worker_threads = threads;
  options.thread_name_prefix = "bench-";
  base::Runtime runtime(options);
  std::uint64_t stored_bytes = 0;
  for (auto _ : state) {
    auto store = MemoryImmutableStore::create();
    WriteTarget target;
    target.store = store;
    auto result = base::block_on(runtime.handle(), store_buffer(target, WriteOptions{}, content));
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    state.PauseTiming();
    stored_bytes = store->payload_bytes();
    store.reset();
    target.store.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
  state.counters["stored_MiB"] = static_cast<double>(stored_bytes) / (1 << 20);
}

void register_benchmarks(bool compression_off) {
  std::string store_name = compression_off ? "store_uncompressed" : "store_zstd_default_level";
  for (std::size_t threads : {std::size_t{1}, all_cores()}) {
    benchmark::RegisterBenchmark((store_name + "/threads:" + std::to_string(threads)).c_str(), BM_StoreMixed)
        ->Arg(static_cast<std::int64_t>(threads))
        ->Iterations(threads == 1 ? 1 : 3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (!compression_off) {
      benchmark::RegisterBenchmark(("blake3_alone/threads:" + std::to_string(threads)).c_str(), BM_Blake3Alone)
          ->Arg(static_cast<std::int64_t>(threads))
          ->Iterations(3)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Runs this benchmark again in a child process with compression off, passing the caller's
// other benchmark flags on.
void run_uncompressed_in_child(int argc, char** argv) {
  std::vector<std::string> args{"/proc/self/exe", kCompressionOffFlag};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> raw;
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return;
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace
}  // namespace murv::storage

int main(int argc, char** argv) {
  using namespace murv::storage;
  bool compression_off = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], kCompressionOffFlag) == 0) {
      compression_off = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (compression_off) set_compression_preference(CompressionMode::NoCompression);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  register_benchmarks(compression_off);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!compression_off) run_uncompressed_in_child(argc, argv);
  return 0;
}
