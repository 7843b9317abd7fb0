// Opening a repository and handling repository paths, each beside a floor measured in
// the same run:
//  - open_repository of one on-disk repository, again and again in one process (the
//    lock and the stores are shared while a context lives, so this is the cost of a
//    call's open), beside reading its "id" file and its config.toml alone;
//  - case folding of path texts, ASCII and non-ASCII, beside copying the same bytes;
//  - parse_repo_path of typical user input, beside copying the text.
// MURV_BENCH_DIR names the folder to work in (the temporary folder otherwise).

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/config/repository_config.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/path/path_parse.hpp"
#include "murv-revision/src/path/repo_path.hpp"
#include "murv-revision/src/repository/create_repository.hpp"
#include "murv-revision/src/repository/open_repository.hpp"

namespace murv::revision {
namespace {

template <typename T>
T in_call(base::Task<T> task, MurvGlobalArgs args = {}) {
  auto context = std::make_shared<ExecutionContext>(EventRelay{}, std::move(args));
  return base::block_on(base::run_in_context(base::ContextHandle(std::move(context)), std::move(task)));
}

const std::filesystem::path& bench_repository() {
  static const std::filesystem::path folder = [] {
    const char* base = std::getenv("MURV_BENCH_DIR");
    auto root = std::filesystem::path(base ? base : std::filesystem::temp_directory_path().native()) /
                fmt::format("murv-repository-bench-{}", ::getpid());
    std::filesystem::remove_all(root);
    CreateRequest request;
    request.path = root;
    request.repository_url = "bench";
    MurvGlobalArgs args;
    args.offline = 1;
    if (!in_call(create_repository(request), args)) std::abort();
    return root;
  }();
  return folder;
}

void BM_OpenRepository(benchmark::State& state) {
  const auto& folder = bench_repository();
  // One context stays open, as in a service serving calls on one repository.
  auto held = in_call(open_repository(std::nullopt, folder, RepositoryAccess::Read));
  if (!held) std::abort();
  for (auto _ : state) {
    auto opened = in_call(open_repository(std::nullopt, folder, RepositoryAccess::Read));
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_OpenRepository)->Unit(benchmark::kMicrosecond);

void BM_OpenRepositoryFloor(benchmark::State& state) {
  const auto& folder = bench_repository();
  for (auto _ : state) {
    auto id = read_id_file(folder / ".murv" / "id");
    auto config = load_repository_config_file(folder / ".murv" / "config.toml");
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_OpenRepositoryFloor)->Unit(benchmark::kMicrosecond);

std::vector<std::string> path_texts(bool ascii) {
  std::mt19937 random(7);
  const std::vector<std::string> pieces =
      ascii ? std::vector<std::string>{"Src", "main", "README", "Assets", "Textures", "level_01", "Build.cs"}
            : std::vector<std::string>{"Ça", "Über", "ΣΑΣ", "Straße", "日本語", "İzmir", "Kelvin\u212A"};
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    for (int depth = 0; depth < 5; ++depth) {
      if (depth) text += '/';
      text += pieces[random() % pieces.size()];
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

void fold_paths(benchmark::State& state, bool ascii) {
  const auto texts = path_texts(ascii);
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    for (const auto& text : texts) {
      out.clear();
      push_case_folded(out, text);
      bytes += text.size();
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_CaseFoldAscii(benchmark::State& state) { fold_paths(state, true); }
void BM_CaseFoldUnicode(benchmark::State& state) { fold_paths(state, false); }
BENCHMARK(BM_CaseFoldAscii);
BENCHMARK(BM_CaseFoldUnicode);

void BM_CopyFloor(benchmark::State& state) {
  const auto texts = path_texts(true);
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    for (const auto& text : texts) {
      out.assign(text);
      bytes += text.size();
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CopyFloor);

void BM_ParseRepoPath(benchmark::State& state) {
  auto texts = path_texts(true);
  for (auto& text : texts) text = "./" + text + "/";
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto path = parse_repo_path(text);
      parsed += path ? 1 : 0;
      benchmark::DoNotOptimize(path);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
}
BENCHMARK(BM_ParseRepoPath);

}  // namespace
}  // namespace murv::revision

BENCHMARK_MAIN();
