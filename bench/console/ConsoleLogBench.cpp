// Appending to the window's log area through LogLines, the way the USB link writes its log:
// the cost of a line as the log grows, the heap and resident memory a line keeps, and the time
// to show a whole start-up sequence's log. The log is never trimmed, so the cost of a line must
// not grow with the lines before it. Beside it, the text edit's own append, with and without
// its undo history, for comparison.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "G2_USB.h"
#include "UnitVelorn.h"
#include "VirtualUsb.h"

namespace {

// An 80-character line, much like a hex-dump line of the log.
std::string DumpLine(int64_t n) {
  char line[96];
  std::snprintf(line, sizeof line,
                "%06llX - 01 0C 40 36 00 02 F7 50 00 00 00 00 00 00 00 00  ..@6..\xF7P.......  ",
                static_cast<unsigned long long>(n * 16));
  return std::string(line, 80);
}

// Small blocks in use plus the large ones malloc maps on their own.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * 4096;
}

std::unique_ptr<QPlainTextEdit> LogArea() {
  auto memo = std::make_unique<QPlainTextEdit>();
  SetUpLogArea(memo.get());
  memo->resize(705, 272);
  memo->show();
  QCoreApplication::processEvents();
  return memo;
}

// N lines through the adapter: time per line, and what the lines keep in memory.
void BM_LogLinesAdd(benchmark::State& state) {
  const int64_t lines = state.range(0);
  std::vector<std::string> text;
  for (int64_t i = 0; i < 1000; ++i) text.push_back(DumpLine(i));
  double heapPerLine = 0, residentPerLine = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto memo = LogArea();
    TMemoLines log(memo.get());
    malloc_trim(0);
    const size_t heap = HeapInUse();
    const size_t resident = ResidentBytes();
    state.ResumeTiming();
    for (int64_t i = 0; i < lines; ++i) log.Add(text[static_cast<size_t>(i % 1000)]);
    QCoreApplication::processEvents();
    state.PauseTiming();
    heapPerLine = static_cast<double>(HeapInUse() - heap) / static_cast<double>(lines);
    residentPerLine = static_cast<double>(ResidentBytes() - resident) / static_cast<double>(lines);
    memo.reset();
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["s_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_bytes_per_line"] = heapPerLine;
  state.counters["rss_bytes_per_line"] = residentPerLine;
}
BENCHMARK(BM_LogLinesAdd)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The cost of the next 10 000 lines once the log already holds N: flat if nothing grows.
void BM_LogLinesAddAfter(benchmark::State& state) {
  const int64_t before = state.range(0);
  constexpr int64_t Batch = 10'000;
  std::vector<std::string> text;
  for (int64_t i = 0; i < 1000; ++i) text.push_back(DumpLine(i));
  auto memo = LogArea();
  TMemoLines log(memo.get());
  for (int64_t i = 0; i < before; ++i) log.Add(text[static_cast<size_t>(i % 1000)]);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    for (int64_t i = 0; i < Batch; ++i) log.Add(text[static_cast<size_t>(i % 1000)]);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * Batch);
  state.counters["s_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * Batch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LogLinesAddAfter)
    ->Arg(0)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The text edit's own append, for comparison: range(1) says whether undo history is kept.
void BM_AppendPlainText(benchmark::State& state) {
  const int64_t lines = state.range(0);
  const bool undo = state.range(1) != 0;
  std::vector<QString> text;
  for (int64_t i = 0; i < 1000; ++i) text.push_back(QString::fromLatin1(DumpLine(i)));
  double heapPerLine = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto memo = LogArea();
    memo->setUndoRedoEnabled(undo);
    malloc_trim(0);
    const size_t heap = HeapInUse();
    state.ResumeTiming();
    for (int64_t i = 0; i < lines; ++i) memo->appendPlainText(text[static_cast<size_t>(i % 1000)]);
    QCoreApplication::processEvents();
    state.PauseTiming();
    heapPerLine = static_cast<double>(HeapInUse() - heap) / static_cast<double>(lines);
    memo.reset();
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.counters["s_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_bytes_per_line"] = heapPerLine;
}
BENCHMARK(BM_AppendPlainText)
    ->Args({100'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The log of one full start-up sequence on the virtual G2, appended to the window's log area
// and painted.
void BM_StartUpLogShown(benchmark::State& state) {
  TVirtualUsb bus;
  TStringList captured;
  {
    TG2USBInterface link(bus);
    link.LogLines = &captured;
    link.SetUSBActive(true);
    link.InitG2();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto memo = LogArea();
    TMemoLines log(memo.get());
    state.ResumeTiming();
    for (const std::string& line : captured.Lines) log.Add(line);
    log.Flush();
    memo->viewport()->repaint();
    state.PauseTiming();
    memo.reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(captured.Lines.size());
}
BENCHMARK(BM_StartUpLogShown)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Runs the window's events until its link has nothing to do and the last log line is shown.
void RunUntilIdle(TfrmG2USBInterface& window) {
  while (window.Door->Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QCoreApplication::processEvents();
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The whole click on "Start init seq." in the window on the virtual G2, from the click to the
// last log line shown: exchanges on the link's thread, decoding, the log and the panel's
// refresh. cpu_ms counts both threads.
void BM_StartInitSeqClick(benchmark::State& state) {
  TVirtualUsb bus;
  std::vector<double> cpu;
  for (auto _ : state) {
    state.PauseTiming();
    auto window =
        std::make_unique<TfrmG2USBInterface>(bus, [](QMessageBox::Icon, const QString&) {});
    window->show();
    RunUntilIdle(*window);
    const double before = ProcessCpuMs();
    state.ResumeTiming();
    window->bStartInitSeq->click();
    RunUntilIdle(*window);
    state.PauseTiming();
    cpu.push_back(ProcessCpuMs() - before);
    window.reset();
    state.ResumeTiming();
  }
  std::sort(cpu.begin(), cpu.end());
  state.counters["cpu_ms"] = cpu[cpu.size() / 2];
}
BENCHMARK(BM_StartInitSeqClick)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
