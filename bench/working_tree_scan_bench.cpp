// The disk side of a working-tree scan that finds nothing changed, on a tree of
// 100,000 files in 6,700 folders, against the floor of a plain parallel lstat walk
// of the same tree on all cores in the same run. Each folder's listing is paired
// with what was recorded for it (by name hash, as the scan pairs entries with a
// state's children) and every file's size and time is compared.
//
// "vs_lstat_walk" is the scan's time divided by the floor's (target: at most 2).

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/fs/filesystem_provider.hpp"
#include "murv-revision/src/scan/scan_fanout.hpp"
#include "murv-revision/src/scan/scan_listing.hpp"

namespace {

using namespace murv::revision;
namespace fs = std::filesystem;

constexpr int kTopFolders = 100;
constexpr int kFoldersPerTop = 66;  // 100 + 100 x 66 = 6,700 folders
constexpr int kFiles = 100'000;

struct Recorded {
  std::uint64_t name_hash;
  bool directory;
  std::uint64_t size;
  std::uint64_t mtime;
};

struct BenchTree {
  fs::path root;
  // Folder path -> its entries, ascending by name hash.
  std::unordered_map<std::string, std::vector<Recorded>> recorded;

  BenchTree() {
    std::string pattern = (fs::temp_directory_path() / "murv-scan-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::vector<std::string> folders;
    for (int top = 0; top < kTopFolders; ++top) {
      const std::string top_name = "top" + std::to_string(top);
      folders.push_back(top_name);
      for (int sub = 0; sub < kFoldersPerTop; ++sub) folders.push_back(top_name + "/sub" + std::to_string(sub));
    }
    for (const auto& folder : folders) fs::create_directories(root / folder);
    for (int file = 0; file < kFiles; ++file) {
      const std::string& folder = folders[static_cast<std::size_t>(file) % folders.size()];
      std::ofstream(root / folder / ("file" + std::to_string(file) + ".txt")) << "content " << file;
    }
    record();
  }
  ~BenchTree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // What a state would hold for the tree: taken with the scan's own listing.
  void record() {
    auto op = std::make_shared<FilesystemOperation>(root);
    ScanWarnings warnings;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      std::string folder = std::move(pending.back());
      pending.pop_back();
      auto listing = murv::base::block_on(list_scan_directory(*op, folder, warnings));
      if (!listing) abort();
      auto& entries = recorded[folder];
      for (const ScanEntry& entry : listing->entries) {
        entries.push_back({entry.name_hash, entry.is_directory(), entry.size, entry.mtime});
        if (entry.is_directory()) pending.push_back(platform::join_tree_path(folder, entry.name));
      }
      std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name_hash < b.name_hash; });
    }
  }
};

BenchTree& tree() {
  static BenchTree* const built = new BenchTree();
  return *built;
}

// The floor: every entry lstat'ed, folders spread over all cores through one queue.
std::uint64_t plain_parallel_lstat_walk(const fs::path& root) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue{root.string()};
  std::size_t busy = 0;
  std::atomic<std::uint64_t> entries{0};
  auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || busy == 0; });
      if (queue.empty()) return;
      std::string folder = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      std::vector<std::string> below;
      if (DIR* dir = ::opendir(folder.c_str())) {
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
          if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
          struct stat st;
          if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          entries.fetch_add(1, std::memory_order_relaxed);
          if (S_ISDIR(st.st_mode)) below.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(dir);
      }
      lock.lock();
      for (auto& path : below) queue.push_back(std::move(path));
      --busy;
      wake.notify_all();
    }
  };
  std::vector<std::thread> threads;
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) threads.emplace_back(worker);
  for (auto& thread : threads) thread.join();
  return entries.load();
}

struct UnchangedCheck {
  struct Shared {
    SharedFilesystemOperation op;
    const BenchTree* tree;
    ScanWarnings warnings;
    ScanTallies tallies;  // 0: entries paired, 1: changes
  };
  std::shared_ptr<Shared> shared;

  murv::base::Task<FsResult<std::vector<std::string>>> operator()(std::string folder) const {
    auto listing = co_await list_scan_directory(*shared->op, folder, shared->warnings);
    if (!listing) co_return std::unexpected(std::move(listing.error()));
    const auto& recorded = shared->tree->recorded.at(folder);
    std::vector<std::string> below;
    std::uint64_t changes = 0;
    for (const ScanEntry& entry : listing->entries) {
      auto found = std::lower_bound(recorded.begin(), recorded.end(), entry.name_hash,
                                    [](const Recorded& r, std::uint64_t hash) { return r.name_hash < hash; });
      const bool same = found != recorded.end() && found->name_hash == entry.name_hash &&
                        found->directory == entry.is_directory() && found->size == entry.size &&
                        found->mtime == entry.mtime;
      if (!same) ++changes;
      if (entry.is_directory()) below.push_back(platform::join_tree_path(folder, entry.name));
    }
    if (listing->entries.size() != recorded.size()) ++changes;
    shared->tallies.add(0, listing->entries.size());
    shared->tallies.add(1, changes);
    co_return below;
  }
};

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainParallelLstatWalk(benchmark::State& state) {
  const fs::path root = tree().root;
  std::uint64_t entries = 0;
  for (auto _ : state) entries = plain_parallel_lstat_walk(root);
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_ScanFindsNothingChanged(benchmark::State& state) {
  BenchTree& bench = tree();
  double floor = 1e9;
  for (int i = 0; i < 3; ++i) floor = std::min(floor, seconds_of([&] { plain_parallel_lstat_walk(bench.root); }));
  double total = 0;
  std::uint64_t runs = 0, entries = 0, changes = 0;
  for (auto _ : state) {
    auto shared = std::make_shared<UnchangedCheck::Shared>();
    shared->op = std::make_shared<FilesystemOperation>(bench.root);
    shared->tree = &bench;
    const double took = seconds_of([&] {
      auto result = murv::base::block_on(scan_task(std::string(), UnchangedCheck{shared}));
      if (!result) abort();
    });
    total += took;
    ++runs;
    entries = shared->tallies.get(0);
    changes = shared->tallies.get(1);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["lstat_walk_ms"] = floor * 1000;
  state.counters["vs_lstat_walk"] = (total / static_cast<double>(runs)) / floor;
}

BENCHMARK(BM_PlainParallelLstatWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFindsNothingChanged)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
