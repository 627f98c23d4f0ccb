// The window while its link works on its own thread.
//
// BM_EventLatencyDuringCommand: a thread posts an event to the window's thread every 2 ms while
// a command runs; the time from posting to handling, as percentiles. range(0): 0 "Patch version"
// on a G2 that never answers (the library waits out each time-out, as the system's does), 1 Test
// Note (its second's wait), 2 Back up all slots, 3 a script (a watch of a second, then two
// requests and the listing).
//
// BM_StopShown: Stop clicked while "Patch version" waits on a silent G2; the time until the
// status bar no longer shows the request running.
//
// BM_WatchIdleCpu: Watch G2 on an idle G2 for two seconds; the process's CPU time over the wall
// time, in percent of one core. range(0) 1: the library waits out the time-out, as the system's
// does; 0: the virtual G2 answers "nothing" at once.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "LibUSB.h"
#include "LiveRun.h"
#include "ScriptRun.h"
#include "UnitVelorn.h"
#include "WaitingUsb.h"
#include "WindowMenus.h"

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

// Sleeps between events, as the program's own loop does: a loop that polls would take a core
// from the link's thread and measure the time slices the system hands out.
void RunUntilIdle(TfrmG2USBInterface& window) {
  while (window.Door->Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
}

void BM_EventLatencyDuringCommand(benchmark::State& state) {
  TWaitingUsb bus;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velorn-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string script = (folder / "script.txt").string();
  std::ofstream(script) << "watch 1\nversion 4\ndownload A\nlist\n";
  std::vector<double> latencies;  // milliseconds
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.Menus->ChooseFolder = [&](const QString&) { return folder.string(); };
    window.Menus->Confirm = [](const QString&) { return true; };
    window.show();
    RunUntilIdle(window);
    bus.Device().Faults.Silent = state.range(0) == 0;
    bus.Waits = state.range(0) == 0;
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
      switch (state.range(0)) {
        case 0:
          window.bGetPatchVersion->click();
          break;
        case 1:
          window.bNoteClick();
          break;
        case 2:
          window.Menus->miBackUpAllSlots->trigger();
          break;
        default:
          window.findChild<TScriptRun*>()->Run(script);
          break;
      }
      RunUntilIdle(window);
      done = true;
      poster.join();
      QCoreApplication::processEvents();
    }
    bus.Device().Faults.Silent = false;
  }
  std::filesystem::remove_all(folder);
  state.counters["events"] = static_cast<double>(latencies.size());
  state.counters["p50_ms"] = Percentile(latencies, 50);
  state.counters["p99_ms"] = Percentile(latencies, 99);
  state.counters["max_ms"] = Percentile(latencies, 100);
}
BENCHMARK(BM_EventLatencyDuringCommand)
    ->ArgName("command")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// A backup on the virtual G2 is over within some tens of milliseconds: more of them, so that the
// 99th percentile is not just the worst of a few dozen events.
BENCHMARK(BM_EventLatencyDuringCommand)
    ->ArgName("command")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->UseRealTime();

void BM_StopShown(benchmark::State& state) {
  TWaitingUsb bus;
  std::vector<double> shown;  // milliseconds
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.show();
    RunUntilIdle(window);
    bus.Device().Faults.Silent = true;
    for (auto _ : state) {
      window.bGetPatchVersion->click();
      QElapsedTimer wait;
      wait.start();
      while (!window.Live->bStop->isVisible() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      QElapsedTimer clock;
      clock.start();
      window.Live->bStop->click();
      while (window.Live->lRunning->isVisible()) QCoreApplication::processEvents();
      shown.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      RunUntilIdle(window);
    }
    bus.Device().Faults.Silent = false;
  }
  state.counters["stop_shown_ms"] = Percentile(shown, 50);
  state.counters["stop_shown_worst_ms"] = Percentile(shown, 100);
}
BENCHMARK(BM_StopShown)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WatchIdleCpu(benchmark::State& state) {
  TWaitingUsb bus;
  bus.Waits = state.range(0) != 0;
  double percent = 0;
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.show();
    RunUntilIdle(window);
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
