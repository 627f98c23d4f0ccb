// The find bar's search over a long log: the time of one slice (what the window waits for
// between two events) and of a whole search that finds its text only on the last line, for
// logs of growing length. The slice must stay short whatever the log's length.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <memory>
#include <string>

#include "LogSearch.h"
#include "UnitVelorn.h"

namespace {

// A log area holding `lines` dump lines and one line to find at the end.
std::unique_ptr<QPlainTextEdit> Log(int64_t lines) {
  auto memo = std::make_unique<QPlainTextEdit>();
  SetUpLogArea(memo.get());
  TMemoLines log(memo.get());
  for (int64_t i = 0; i < lines; ++i)
    log.Add("000000 - 01 0C 40 36 00 02 F7 50 00 00 00 00 00 00 00 00  ..@6..\xF7P.......");
  log.Add("the only one");
  log.Flush();
  return memo;
}

void BM_FindSlice(benchmark::State& state) {
  const auto memo = Log(state.range(0));
  TLogSearch search;
  for (auto _ : state) {
    search.StartFind(memo->document(), QStringLiteral("only"), 0, true);
    benchmark::DoNotOptimize(search.Step());
  }
  state.counters["lines_per_slice"] = TLogSearch::BlocksPerStep * TMemoLines::LinesPerBlock;
}
BENCHMARK(BM_FindSlice)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FindWholeLog(benchmark::State& state) {
  const auto memo = Log(state.range(0));
  TLogSearch search;
  int64_t slices = 0;
  for (auto _ : state) {
    search.StartFind(memo->document(), QStringLiteral("only"), 0, true);
    while (search.Step()) ++slices;
    if (search.Found() < 0) state.SkipWithError("the line was not found");
  }
  state.counters["slices"] =
      benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindWholeLog)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
