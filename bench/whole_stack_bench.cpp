// The whole storage stack on real files: every file of a generated tree stored with store_file
// into a local immutable store on disk (64 files at once), a durable flush, then every file read
// back with read_into_file and compared byte for byte. Beside it, in the same run, two floors
// measured with plain threads on all cores: reading and BLAKE3-hashing every file, and zstd at
// the default level over the bytes of a tree.
//
// Trees (generated once, deterministically, and kept for later runs):
//   a: ~2 GiB of mixed files: 20,000 text-like files of 1-64 KiB, 200 files of 1-8 MiB (half
//      random, half compressible), 10 files of 64-256 MiB (alternately random and text MiB)
//   b: 100,000 text-like files of 1-8 KiB in 6,700 folders
//   c: one file of 2 GiB, alternately random and text-like MiB
//
// MURV_BENCH_DIR names the folder for the trees (the temporary folder otherwise);
// MURV_BENCH_SCALE (a fraction, default 1) shrinks every tree for a quick run;
// MURV_BENCH_ONLY=a,b,c picks the trees. Each measurement runs in a process of its own, as the
// compression preference and the runtime's size are fixed once per process; peak resident
// memory is that process's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_check.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/runtimes.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/fragment/zstd_context_pool.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/read/read_into_file.hpp"

extern char** environ;

namespace murv::storage {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;
constexpr std::uint64_t kParallelFiles = 64;
constexpr std::size_t kFloorPiece = 4 * kMiB;
// zstd works on pieces of the fragment size limit, as the store does.
constexpr std::size_t kZstdPiece = 0x40000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t all_cores() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

double scale() {
  const char* text = std::getenv("MURV_BENCH_SCALE");
  const double value = text ? std::strtod(text, nullptr) : 1.0;
  return value > 0 && value <= 1 ? value : 1.0;
}

std::size_t scaled(std::size_t n) { return std::max<std::size_t>(1, static_cast<std::size_t>(n * scale())); }

fs::path bench_root() {
  const char* dir = std::getenv("MURV_BENCH_DIR");
  return fs::path(dir ? dir : fs::temp_directory_path().string()) / fmt::format("murv-whole-stack-{}", scale());
}

bool wanted(char tree) {
  const char* only = std::getenv("MURV_BENCH_ONLY");
  return only == nullptr || std::strchr(only, tree) != nullptr;
}

// ---- trees ----

enum class Fill { Text, Random, Alternate };

struct FileSpec {
  fs::path path;
  std::size_t size;
  Fill fill;
};

void fill_text(std::uint8_t* out, std::size_t n, std::mt19937_64& random) {
  static const char* const kWords[] = {"fragment ", "chunk ",  "payload ", "address ",  "context ", "partition ",
                                       "store ",    "branch ", "commit ",  "merge ",    "tree ",    "file ",
                                       "the ",      "a ",      "of ",      "return ",   "int ",     "value;\n",
                                       "if (",      ") {\n",   "}\n",      "    ",      "const ",   "std::"};
  std::size_t at = 0;
  while (at < n) {
    const char* word = kWords[random() % std::size(kWords)];
    const std::size_t length = std::min(std::strlen(word), n - at);
    std::memcpy(out + at, word, length);
    at += length;
  }
}

void fill_random(std::uint8_t* out, std::size_t n, std::mt19937_64& random) {
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(out + i, &v, std::min<std::size_t>(8, n - i));
  }
}

void write_spec(const FileSpec& spec, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> block(kMiB);
  std::ofstream out(spec.path, std::ios::binary);
  for (std::size_t at = 0, n = 0; at < spec.size; at += n) {
    n = std::min(kMiB, spec.size - at);
    const bool random_block = spec.fill == Fill::Random || (spec.fill == Fill::Alternate && (at / kMiB) % 2 == 0);
    if (random_block) {
      fill_random(block.data(), n, random);
    } else {
      fill_text(block.data(), n, random);
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
  }
}

std::vector<FileSpec> tree_specs(char tree) {
  const fs::path root = bench_root() / std::string(1, tree);
  std::vector<FileSpec> specs;
  std::mt19937_64 random(static_cast<std::uint64_t>(tree));
  auto uniform = [&] { return static_cast<double>(random() % 1'000'000) / 1'000'000.0; };
  if (tree == 'a') {
    std::size_t total = 0;
    for (std::size_t i = 0; i < scaled(20'000); ++i) {
      const std::size_t size = kKiB + static_cast<std::size_t>(63 * kKiB * uniform() * uniform());
      specs.push_back({root / fmt::format("src/m{}/t{}.txt", i % 300, i), size, Fill::Text});
      total += size;
    }
    for (std::size_t i = 0; i < scaled(200); ++i) {
      const std::size_t size = kMiB + static_cast<std::size_t>(7 * kMiB * uniform() * uniform());
      specs.push_back({root / fmt::format("assets/{}.bin", i), size, i % 2 ? Fill::Text : Fill::Random});
      total += size;
    }
    // The large files take what is left of 2 GiB, each at least 64 MiB.
    const std::size_t large = scaled(10);
    const std::size_t target = static_cast<std::size_t>(2048.0 * kMiB * scale());
    const std::size_t left = target > total ? target - total : 0;
    std::vector<double> weights;
    double weight_sum = 0;
    for (std::size_t i = 0; i < large; ++i) weight_sum += weights.emplace_back(1 + 3 * uniform());
    for (std::size_t i = 0; i < large; ++i) {
      const std::size_t size = std::max(scaled(64 * kMiB), static_cast<std::size_t>(left * weights[i] / weight_sum));
      specs.push_back({root / fmt::format("media/{}.dat", i), size, Fill::Alternate});
    }
  } else if (tree == 'b') {
    for (std::size_t i = 0; i < scaled(100'000); ++i) {
      const std::size_t size = kKiB + static_cast<std::size_t>(7 * kKiB * uniform());
      specs.push_back({root / fmt::format("p{}/d{}/f{}.c", i / 1500, i / 15, i), size, Fill::Text});
    }
  } else {
    specs.push_back({root / "big.bin", static_cast<std::size_t>(2048.0 * kMiB * scale()), Fill::Alternate});
  }
  return specs;
}

// Runs f(i) for i in [0, n) on all cores.
template <class F>
void parallel_for(std::size_t n, F f) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < all_cores(); ++t) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < n;) f(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

void make_tree(char tree) {
  const fs::path root = bench_root() / std::string(1, tree);
  const fs::path done = root / ".complete";
  if (fs::exists(done)) return;
  fs::remove_all(root);
  auto specs = tree_specs(tree);
  for (const auto& spec : specs) fs::create_directories(spec.path.parent_path());
  parallel_for(specs.size(), [&](std::size_t i) { write_spec(specs[i], i * 7919 + static_cast<std::uint64_t>(tree)); });
  std::ofstream(done) << "ok\n";
}

std::uint64_t tree_bytes(const std::vector<FileSpec>& specs) {
  std::uint64_t sum = 0;
  for (const auto& spec : specs) sum += spec.size;
  return sum;
}

using bench::check;

// ---- floors ----

struct Piece {
  std::size_t file;
  std::size_t offset;
  std::size_t length;
};

std::vector<Piece> pieces_of(const std::vector<FileSpec>& specs, std::size_t piece) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    for (std::size_t at = 0; at < specs[i].size; at += piece) pieces.push_back({i, at, std::min(piece, specs[i].size - at)});
  }
  return pieces;
}

// Opens, reads and hashes every byte of the tree with plain threads.
double floor_read_hash(char tree) {
  auto specs = tree_specs(tree);
  auto pieces = pieces_of(specs, kFloorPiece);
  std::atomic<std::uint64_t> sink{0};
  const auto start = Clock::now();
  parallel_for(pieces.size(), [&](std::size_t i) {
    thread_local std::vector<std::uint8_t> buffer(kFloorPiece);
    const Piece& piece = pieces[i];
    const int fd = ::open(specs[piece.file].path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, buffer.data(), piece.length, static_cast<off_t>(piece.offset)) !=
                      static_cast<ssize_t>(piece.length)) {
      std::abort();
    }
    ::close(fd);
    sink.fetch_add(blake3_hash(std::span<const std::uint8_t>(buffer.data(), piece.length))[0]);
  });
  return seconds_since(start);
}

// zstd at the default level over the tree's bytes, already in memory, in fragment-sized pieces.
double floor_zstd(char tree) {
  auto specs = tree_specs(tree);
  auto pieces = pieces_of(specs, kZstdPiece);
  std::vector<std::vector<std::uint8_t>> contents(specs.size());
  parallel_for(specs.size(), [&](std::size_t i) {
    contents[i].resize(specs[i].size);
    std::ifstream in(specs[i].path, std::ios::binary);
    in.read(reinterpret_cast<char*>(contents[i].data()), static_cast<std::streamsize>(specs[i].size));
  });
  const int level = compression_level();
  std::atomic<std::uint64_t> compressed{0};
  const auto start = Clock::now();
  parallel_for(pieces.size(), [&](std::size_t i) {
    thread_local ZSTD_CCtx* context = ZSTD_createCCtx();
    thread_local std::vector<std::uint8_t> out(ZSTD_compressBound(kZstdPiece));
    const Piece& piece = pieces[i];
    compressed.fetch_add(ZSTD_compressCCtx(context, out.data(), out.size(), contents[piece.file].data() + piece.offset,
                                           piece.length, level));
  });
  return seconds_since(start);
}

// ---- the stack ----

base::Task<std::vector<Address>> store_tree(const std::vector<FileSpec>& specs, ImmutableStoreHandle store,
                                            Partition partition, double& flush_seconds) {
  std::vector<Address> addresses(specs.size());
  base::JoinSet<void> tasks;
  auto slots = std::make_shared<base::Semaphore>(kParallelFiles);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto permit = co_await slots->acquire(1);
    tasks.spawn([](WriteTarget target, std::string path, Address* out,
                   [[maybe_unused]] base::SemaphorePermit held) -> base::Task<void> {
      auto stored = co_await store_file(std::move(target), WriteOptions{}, std::move(path));
      *out = check(std::move(stored), "storing a file").address;
    }(WriteTarget{store, nullptr, partition, Context{}}, specs[i].path.string(), &addresses[i], std::move(*permit)));
    while (tasks.try_join_next()) {
    }
  }
  while (co_await tasks.join_next()) {
  }
  const auto flush_start = Clock::now();
  check(co_await store->flush(true), "flushing the store");
  flush_seconds = seconds_since(flush_start);
  co_return addresses;
}

base::Task<void> read_tree(std::vector<fs::path> targets, const std::vector<Address>& addresses,
                           ImmutableStoreHandle store, Partition partition) {
  base::JoinSet<void> tasks;
  auto slots = std::make_shared<base::Semaphore>(kParallelFiles);
  const ReadOptions options{.decompress = 1, .verify = 1, .local_first = 1};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto permit = co_await slots->acquire(1);
    tasks.spawn([](FetchContext context, Address address, fs::path target,
                   [[maybe_unused]] base::SemaphorePermit held) -> base::Task<void> {
      check(co_await read_into_file(std::nullopt, std::move(context), address, std::move(target)), "reading a file");
    }(FetchContext{options, store, partition, nullptr}, addresses[i], targets[i], std::move(*permit)));
    while (tasks.try_join_next()) {
    }
  }
  while (co_await tasks.join_next()) {
  }
}

bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::vector<char> x(kMiB), y(kMiB);
  for (;;) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount()) return false;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(left.gcount())) != 0) return false;
    if (left.gcount() == 0) return true;
  }
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Prints "store=<s> flush=<s> read=<s> rss=<MiB>" for the parent.
void run_stack(char tree, bool compress, std::uint64_t workers) {
  if (!compress) set_compression_preference(CompressionMode::NoCompression);
  base::RuntimeSettings settings;
  if (workers != 0) settings.worker_threads = workers;
  base::RuntimeHandle runtime = base::main_runtime_handle(settings);
  auto specs = tree_specs(tree);
  const fs::path work = bench_root() / fmt::format("work-{}", ::getpid());
  fs::remove_all(work);
  std::vector<fs::path> targets;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    targets.push_back(work / "out" / fmt::format("d{}", i / 1000) / fmt::format("f{}", i));
    fs::create_directories(targets.back().parent_path());
  }
  auto store = check(base::block_on(runtime, open_immutable_store(work / "store", ImmutableStoreOptions{})),
                     "opening the store");
  Partition partition;
  partition.fill(0x5A);
  double flush_seconds = 0;
  const auto start = Clock::now();
  auto addresses = base::block_on(runtime, store_tree(specs, store, partition, flush_seconds));
  const double store_seconds = seconds_since(start);
  const long rss = peak_rss_mib();
  const auto read_start = Clock::now();
  base::block_on(runtime, read_tree(targets, addresses, store, partition));
  const double read_seconds = seconds_since(read_start);
  std::atomic<std::size_t> differing{0};
  parallel_for(specs.size(), [&](std::size_t i) {
    if (!same_content(specs[i].path, targets[i])) differing.fetch_add(1);
  });
  store.reset();
  fs::remove_all(work);
  if (differing.load() != 0) {
    fmt::print(stderr, "{} files read back differ\n", differing.load());
    std::exit(3);
  }
  fmt::print("store={} flush={} read={} rss={}\n", store_seconds, flush_seconds, read_seconds, rss);
}

// ---- the parent ----

std::map<std::string, double> run_child(const std::vector<std::string>& phase) {
  std::vector<std::string> args{"/proc/self/exe", "--phase"};
  args.insert(args.end(), phase.begin(), phase.end());
  std::vector<char*> raw;
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t child = 0;
  if (posix_spawn(&child, raw[0], &actions, nullptr, raw.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "phase {} failed\n", fmt::join(phase, " "));
    std::exit(1);
  }
  std::map<std::string, double> values;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = std::min(output.find_first_of(" \n", at), output.size());
    const std::string field = output.substr(at, end - at);
    if (const auto eq = field.find('='); eq != std::string::npos) {
      values[field.substr(0, eq)] = std::strtod(field.c_str() + eq + 1, nullptr);
    }
    at = end + 1;
  }
  return values;
}

void report_stack(const char* label, char tree, const char* compression, const char* workers, double floor,
                  double zstd_floor) {
  auto values = run_child({std::string(1, tree), compression, workers});
  const double gb = static_cast<double>(tree_bytes(tree_specs(tree))) / 1e9;
  const double store = values["store"];
  const double read = values["read"];
  fmt::print("{:<34} store {:7.2f} s ({:5.2f} GB/s, {:5.1f}x hash floor{}) flush {:5.2f} s | read {:7.2f} s ({:5.2f} GB/s, "
             "{:5.1f}x hash floor) | peak RSS {} MiB\n",
             label, store, gb / store, store / floor,
             zstd_floor > 0 ? fmt::format(", {:4.2f}x zstd floor", store / zstd_floor) : std::string(), values["flush"],
             read, gb / read, read / floor, values["rss"]);
  std::fflush(stdout);
}

int parent() {
  std::vector<char> trees;
  for (char tree : {'a', 'b', 'c'}) {
    if (wanted(tree)) trees.push_back(tree);
  }
  for (char tree : trees) make_tree(tree);
  std::map<char, double> hash_floor;
  std::map<char, double> zstd_floor;
  for (char tree : trees) {
    auto specs = tree_specs(tree);
    hash_floor[tree] = run_child({"floor-hash", std::string(1, tree)})["seconds"];
    fmt::print("tree {}: {} files, {:.2f} GB; floor read+BLAKE3 on {} threads {:.3f} s", tree, specs.size(),
               static_cast<double>(tree_bytes(specs)) / 1e9, all_cores(), hash_floor[tree]);
    if (tree != 'b') {
      zstd_floor[tree] = run_child({"floor-zstd", std::string(1, tree)})["seconds"];
      fmt::print("; floor zstd level {} on {} threads {:.3f} s", compression_level(), all_cores(), zstd_floor[tree]);
    }
    fmt::print("\n");
    std::fflush(stdout);
  }
  for (char tree : trees) {
    if (tree != 'b') {
      report_stack(fmt::format("{}: compression off", tree).c_str(), tree, "off", "0", hash_floor[tree], 0);
      report_stack(fmt::format("{}: default level", tree).c_str(), tree, "default", "0", hash_floor[tree],
                   zstd_floor[tree]);
    } else {
      report_stack("b: default level", tree, "default", "0", hash_floor[tree], 0);
      report_stack("b: default level, 1 worker", tree, "default", "1", hash_floor[tree], 0);
    }
  }
  return 0;
}

}  // namespace
}  // namespace murv::storage

int main(int argc, char** argv) {
  using namespace murv::storage;
  if (argc >= 3 && std::strcmp(argv[1], "--phase") == 0) {
    const std::string phase = argv[2];
    if (phase == "floor-hash") {
      fmt::print("seconds={}\n", floor_read_hash(argv[3][0]));
    } else if (phase == "floor-zstd") {
      fmt::print("seconds={}\n", floor_zstd(argv[3][0]));
    } else {
      run_stack(phase[0], std::strcmp(argv[3], "off") != 0, std::strtoull(argv[4], nullptr, 10));
    }
    // The process-wide runtime and driver are never torn down.
    std::fflush(stdout);
    _exit(0);
  }
  return parent();
}
