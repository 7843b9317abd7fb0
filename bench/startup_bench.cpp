// Start-up cost of the murv executable: the whole process from spawn to exit for the answers that
// need no repository (`--version`, `--help`), beside the floor of spawning /bin/true in the same run.
// Target: 20 ms or less per run.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

void run_once(benchmark::State& state, const char* program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("cannot start the program");
  } else {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_SpawnFloor(benchmark::State& state) {
  for (auto _ : state) run_once(state, "/bin/true", {});
}
BENCHMARK(BM_SpawnFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Version(benchmark::State& state) {
  for (auto _ : state) run_once(state, MURV_BIN, {"--version"});
}
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Help(benchmark::State& state) {
  for (auto _ : state) run_once(state, MURV_BIN, {"--help"});
}
BENCHMARK(BM_Help)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UsageError(benchmark::State& state) {
  for (auto _ : state) run_once(state, MURV_BIN, {"--no-such-option"});
}
BENCHMARK(BM_UsageError)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
