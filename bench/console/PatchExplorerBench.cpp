// The Patch explorer on a 22 KB patch: the time from a download to its whole tree shown (the map
// made, the model set, every branch expanded and the view painted), and one step of scrolling
// through the expanded tree, painted. The goals are 100 ms for the first and 16 ms (one frame)
// for the second.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTreeView>

#include "BenchPatches.h"
#include "PatchExplorer.h"

namespace {

void BM_ExplorerShowsLargePatch(benchmark::State& state) {
  const TByteBuffer body = BuildBody(LargeShape);
  TPatchExplorer explorer;
  explorer.show();
  for (auto _ : state) {
    explorer.ShowDownload(0, {}, {});
    explorer.ShowDownload(0, body, {});
    explorer.Tree->expandAll();
    explorer.Tree->viewport()->repaint();
    QApplication::processEvents();
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["fields"] = static_cast<double>(explorer.Map()->Fields.size());
}
BENCHMARK(BM_ExplorerShowsLargePatch)->Unit(benchmark::kMillisecond);

void BM_ExplorerScrollStep(benchmark::State& state) {
  const TByteBuffer body = BuildBody(LargeShape);
  TPatchExplorer explorer;
  explorer.show();
  explorer.ShowDownload(0, body, {});
  explorer.Tree->expandAll();
  QApplication::processEvents();
  QScrollBar* bar = explorer.Tree->verticalScrollBar();
  for (auto _ : state) {
    // A page down, going round at the end, painted before the next step.
    const int next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    explorer.Tree->viewport()->repaint();
  }
  state.counters["rows_per_page"] = bar->pageStep();
}
BENCHMARK(BM_ExplorerScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
