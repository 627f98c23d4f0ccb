// The whole headless console as a user runs it: velorn-cli --sim -e init-seq, started as a
// process and waited for. The virtual G2 never sleeps, so this measures software only: process
// start, the start-up sequence's exchanges, the decodes and the log written to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliShell.h"

extern char** environ;

namespace {

void RunProcess(benchmark::State& state, std::vector<const char*> args) {
  args.insert(args.begin(), VELORN_CLI);
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, VELORN_CLI, &actions, nullptr, const_cast<char**>(args.data()),
                    environ) != 0) {
      state.SkipWithError("cannot start velorn-cli");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("velorn-cli failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_CliInitSeq(benchmark::State& state) { RunProcess(state, {"--sim", "-e", "init-seq"}); }
BENCHMARK(BM_CliInitSeq)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same process doing nothing but open the virtual G2: the fixed cost of starting up.
void BM_CliStartOnly(benchmark::State& state) { RunProcess(state, {"--sim"}); }
BENCHMARK(BM_CliStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The prompt's history file loaded as the prompt starts: 1000 ordinary lines, and a file of one
// line of the given MiB (sparse), which is passed over as it is read. The peak memory of the
// whole benchmark program is reported: a huge line must not raise it.
std::string HistoryFile(size_t lineMiB) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("velorn-bench-history-" + std::to_string(::getpid())))
                               .string();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "_HiStOrY_V2_\n";
  if (lineMiB == 0)
    for (int i = 0; i < 1000; ++i) out << "variation\\040A\\040" << i % 8 << "\n";
  out.close();
  if (lineMiB != 0) std::filesystem::resize_file(file, (lineMiB << 20) + 13);
  return file;
}

void BM_LoadHistory(benchmark::State& state) {
  const std::string file = HistoryFile(static_cast<size_t>(state.range(0)));
  size_t entries = 0;
  for (auto _ : state) entries = LoadCliHistory(file).size();
  std::filesystem::remove(file);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(state.range(0) == 0 ? 0 : state.range(0) << 20));
}
BENCHMARK(BM_LoadHistory)->Arg(0)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
