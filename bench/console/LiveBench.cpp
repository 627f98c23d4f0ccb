// The window while the G2 keeps it waiting, and while it watches an idle G2.
//
// BM_EventLatencyDuringSilentRequest: a thread posts an event to the window's thread every 2 ms
// while "Patch version" waits on a G2 that never answers (the library waits out each time-out,
// as the system's does); the time from posting to handling, as percentiles. range(0) 1: the
// library's calls on the worker thread (the window as it runs); 0: on the window's thread, as
// before the worker, for comparison.
//
// BM_WatchIdleCpu: Watch G2 on an idle G2 for two seconds; the process's CPU time over the wall
// time, in percent of one core. range(0) 1: the library waits out the time-out, as the system's
// does; 0: the virtual G2 answers "nothing" at once.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "LibUSB.h"
#include "LiveRun.h"
#include "UnitVelorn.h"
#include "WaitingUsb.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(p / 100 * static_cast<double>(values.size() - 1));
  return values[index];
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_EventLatencyDuringSilentRequest(benchmark::State& state) {
  TWaitingUsb bus;
  std::vector<double> latencies;  // milliseconds
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.show();
    QCoreApplication::processEvents();
    window.Live->SetThreaded(state.range(0) != 0);
    bus.Device().Faults.Silent = true;
    QObject receiver;
    for (auto _ : state) {
      std::atomic<bool> done{false};
      std::thread poster([&] {
        while (!done) {
          const Clock::time_point posted = Clock::now();
          QMetaObject::invokeMethod(
              &receiver,
              [posted, &latencies] {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
              },
              Qt::QueuedConnection);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
      window.bGetPatchVersion->click();
      done = true;
      poster.join();
      QCoreApplication::processEvents();
    }
    bus.Device().Faults.Silent = false;
    window.Live->SetThreaded(false);
  }
  state.counters["events"] = static_cast<double>(latencies.size());
  state.counters["p50_ms"] = Percentile(latencies, 50);
  state.counters["p99_ms"] = Percentile(latencies, 99);
  state.counters["max_ms"] = Percentile(latencies, 100);
}
BENCHMARK(BM_EventLatencyDuringSilentRequest)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_WatchIdleCpu(benchmark::State& state) {
  TWaitingUsb bus;
  bus.Waits = state.range(0) != 0;
  double percent = 0;
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.show();
    QCoreApplication::processEvents();
    auto* watch = window.findChild<QAction*>(QStringLiteral("miWatch"));
    for (auto _ : state) {
      watch->setChecked(true);
      const double cpu = ProcessCpuSeconds();
      QElapsedTimer wall;
      wall.start();
      while (wall.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      percent = 100 * (ProcessCpuSeconds() - cpu) / (static_cast<double>(wall.elapsed()) / 1000);
      watch->setChecked(false);
    }
  }
  state.counters["cpu_percent_of_a_core"] = percent;
}
BENCHMARK(BM_WatchIdleCpu)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

}  // namespace
