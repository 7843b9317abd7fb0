// The file driver against plain pread/pwrite on the same file: 4 KiB random
// reads and 1 MiB sequential writes through each back end. Every driver
// benchmark reports "speed_vs_plain": its throughput divided by that of a plain
// loop of the same calls on the calling thread (1.0 = as fast).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "murv-io/src/driver/io_driver.hpp"
#include "murv-io/src/pool/io_pool.hpp"

namespace {

using namespace murv::io;
namespace fs = std::filesystem;
namespace asio = boost::asio;

constexpr std::size_t kFileSize = 64 << 20;
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kReadsPerBatch = 256;
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kWritesPerBatch = 16;

struct BenchFile {
    fs::path folder;
    fs::path path;
    std::vector<std::uint64_t> offsets;  // random 4 KiB-aligned read offsets

    BenchFile() {
        std::string pattern = (fs::temp_directory_path() / "murv-io-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        path = folder / "data";
        std::vector<char> chunk(kChunk, 'd');
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t done = 0; done < kFileSize; done += kChunk) {
            if (::pwrite(fd, chunk.data(), kChunk, static_cast<off_t>(done)) != static_cast<ssize_t>(kChunk)) abort();
        }
        ::close(fd);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i < 4096; ++i) offsets.push_back((random() % (kFileSize / kBlock)) * kBlock);
    }
    ~BenchFile() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

BenchFile& bench_file() {
    static BenchFile file;
    return file;
}

std::shared_ptr<IoDriver> make_driver(Backend backend) {
    std::string report;
    return IoDriver::create(DriverConfig{backend, 2}, IoPool::create({.ceiling = 8}), report);
}

// Seconds per batch of the plain loop, measured once per kind.
double plain_read_batch_seconds() {
    static const double seconds = [] {
        BenchFile& file = bench_file();
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        std::vector<char> buffer(kBlock);
        const int batches = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < batches; ++b) {
            for (std::size_t i = 0; i < kReadsPerBatch; ++i) {
                const std::uint64_t offset = file.offsets[(b * kReadsPerBatch + i) % file.offsets.size()];
                if (::pread(fd, buffer.data(), kBlock, static_cast<off_t>(offset)) != static_cast<ssize_t>(kBlock)) abort();
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::close(fd);
        return elapsed / batches;
    }();
    return seconds;
}

double plain_write_batch_seconds() {
    static const double seconds = [] {
        BenchFile& file = bench_file();
        const int fd = ::open(file.path.c_str(), O_WRONLY);
        std::vector<char> chunk(kChunk, 'w');
        const int batches = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < batches; ++b) {
            for (std::size_t i = 0; i < kWritesPerBatch; ++i) {
                if (::pwrite(fd, chunk.data(), kChunk, static_cast<off_t>(i * kChunk)) != static_cast<ssize_t>(kChunk)) {
                    abort();
                }
            }
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::close(fd);
        return elapsed / batches;
    }();
    return seconds;
}

void report_ratio(benchmark::State& state, double plain_batch_seconds, std::size_t bytes_per_batch) {
    state.counters["speed_vs_plain"] =
        benchmark::Counter(plain_batch_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_batch));
}

void BM_PlainRandomRead4K(benchmark::State& state) {
    BenchFile& file = bench_file();
    const int fd = ::open(file.path.c_str(), O_RDONLY);
    std::vector<char> buffer(kBlock);
    std::size_t next = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kReadsPerBatch; ++i) {
            const std::uint64_t offset = file.offsets[next++ % file.offsets.size()];
            benchmark::DoNotOptimize(::pread(fd, buffer.data(), kBlock, static_cast<off_t>(offset)));
        }
    }
    ::close(fd);
    report_ratio(state, plain_read_batch_seconds(), kReadsPerBatch * kBlock);
}
BENCHMARK(BM_PlainRandomRead4K)->UseRealTime()->Unit(benchmark::kMicrosecond);

// range(0): back end; range(1): reads in flight at once.
void BM_DriverRandomRead4K(benchmark::State& state) {
    const Backend backend = static_cast<Backend>(state.range(0));
    const std::size_t depth = static_cast<std::size_t>(state.range(1));
    auto io = make_driver(backend);
    if (io->backend() != backend) {
        state.SkipWithError("io_uring is refused here");
        return;
    }
    BenchFile& file = bench_file();
    asio::io_context context;
    DriverFile opened;
    asio::co_spawn(context, [&]() -> asio::awaitable<void> {
        opened = (co_await io->open_file(file.path, OpenOptions::for_read())).value();
    }, asio::detached);
    context.run();
    std::vector<std::vector<std::byte>> buffers(depth, std::vector<std::byte>(kBlock));
    std::size_t next = 0;
    for (auto _ : state) {
        context.restart();
        for (std::size_t lane = 0; lane < depth; ++lane) {
            asio::co_spawn(context, [&, lane]() -> asio::awaitable<void> {
                for (std::size_t i = lane; i < kReadsPerBatch; i += depth) {
                    const std::uint64_t offset = file.offsets[(next + i) % file.offsets.size()];
                    auto done = co_await opened.read_exact_into(buffers[lane], offset);
                    if (!done) abort();
                }
            }, asio::detached);
        }
        context.run();
        next += kReadsPerBatch;
    }
    report_ratio(state, plain_read_batch_seconds(), kReadsPerBatch * kBlock);
}
BENCHMARK(BM_DriverRandomRead4K)
    ->ArgNames({"iocp", "depth"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 16})
    ->Args({1, 16})
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainSequentialWrite1M(benchmark::State& state) {
    BenchFile& file = bench_file();
    const int fd = ::open(file.path.c_str(), O_WRONLY);
    std::vector<char> chunk(kChunk, 'w');
    for (auto _ : state) {
        for (std::size_t i = 0; i < kWritesPerBatch; ++i) {
            benchmark::DoNotOptimize(::pwrite(fd, chunk.data(), kChunk, static_cast<off_t>(i * kChunk)));
        }
    }
    ::close(fd);
    report_ratio(state, plain_write_batch_seconds(), kWritesPerBatch * kChunk);
}
BENCHMARK(BM_PlainSequentialWrite1M)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DriverSequentialWrite1M(benchmark::State& state) {
    const Backend backend = static_cast<Backend>(state.range(0));
    auto io = make_driver(backend);
    if (io->backend() != backend) {
        state.SkipWithError("io_uring is refused here");
        return;
    }
    BenchFile& file = bench_file();
    asio::io_context context;
    DriverFile opened;
    asio::co_spawn(context, [&]() -> asio::awaitable<void> {
        opened = (co_await io->open_file(file.path, OpenOptions{.write = true})).value();
    }, asio::detached);
    context.run();
    const SharedBytes chunk = SharedBytes::copy_from(std::string(kChunk, 'w'));
    for (auto _ : state) {
        context.restart();
        asio::co_spawn(context, [&]() -> asio::awaitable<void> {
            for (std::size_t i = 0; i < kWritesPerBatch; ++i) {
                if (!co_await opened.write_all_at(chunk, i * kChunk)) abort();
            }
        }, asio::detached);
        context.run();
    }
    report_ratio(state, plain_write_batch_seconds(), kWritesPerBatch * kChunk);
}
BENCHMARK(BM_DriverSequentialWrite1M)->ArgName("iocp")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
