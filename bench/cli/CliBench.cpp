// The whole headless console as a user runs it: velorn-cli --sim -e init-seq, started as a
// process and waited for. The virtual G2 never sleeps, so this measures software only: process
// start, the start-up sequence's exchanges, the decodes and the log written to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
