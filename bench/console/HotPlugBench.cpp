// How soon the window follows the G2 as it comes and goes: from the moment virtual-g2-usbfs is
// told to pull the cable (or put it back) until the status bar says "G2 unplugged" (or the G2 is
// open again). The span holds the tool's own work on the signal and the uevent besides the
// window's, so it bounds the time after the uevent from above. Medians over the iterations.
//
// BM_PlugInAfterCommand: the G2 comes back while a command runs on the link's thread; from the
// moment the window hears the command ended until the G2 is open again.
//
// Run it inside the emulated bus, with the system's libusb 0.1:
//   build/usbfs/virtual-g2-usbfs -- build/bench/console/bench_hot_plug
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "HotPlugMonitor.h"
#include "LibUSB.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds from the signal to the status bar's change; -1 after five seconds without it.
template <typename Done>
double TimeToggle(Done done) {
  QElapsedTimer clock;
  clock.start();
  kill(getppid(), SIGUSR2);
  while (!done() && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  return done() ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
}

void BM_HotPlugFollowed(benchmark::State& state) {
  TfrmG2USBInterface window(SystemLibUsb(), [](QMessageBox::Icon, const QString&) {});
  auto* monitor = new THotPlugMonitor(&window);
  window.FollowHotPlug(*monitor);
  window.show();
  while (window.Door->Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QCoreApplication::processEvents();
  if (!monitor->Watching() || !window.View.Active) {
    state.SkipWithError("run inside virtual-g2-usbfs: no G2, or udev cannot be watched");
    return;
  }
  std::vector<double> unplugged, opened;
  const auto status = [&] { return window.Menus->lDeviceStatus->text(); };
  for (auto _ : state) {
    unplugged.push_back(TimeToggle([&] { return status() == QLatin1String("G2 unplugged"); }));
    // The G2 is closed through the link's door once the unplug is shown; the plug-in is timed
    // from a closed G2.
    while (window.Door->Busy() || window.View.Active)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    opened.push_back(TimeToggle([&] { return window.View.Active; }));
    if (unplugged.back() < 0 || opened.back() < 0) {
      state.SkipWithError("the window did not follow within five seconds");
      return;
    }
  }
  state.counters["unplug_shown_ms"] = Median(unplugged);
  state.counters["plug_opened_ms"] = Median(opened);
  state.counters["unplug_worst_ms"] = *std::max_element(unplugged.begin(), unplugged.end());
  state.counters["plug_worst_ms"] = *std::max_element(opened.begin(), opened.end());
}
BENCHMARK(BM_HotPlugFollowed)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_PlugInAfterCommand(benchmark::State& state) {
  QElapsedTimer sinceEnd;  // started when the window hears the command ended
  TfrmG2USBInterface window(SystemLibUsb(), [](QMessageBox::Icon, const QString&) {});
  auto* monitor = new THotPlugMonitor(&window);
  window.FollowHotPlug(*monitor);
  bool pluggedIn = false;
  QObject::connect(monitor, &THotPlugMonitor::G2PluggedIn, &window, [&] { pluggedIn = true; });
  window.show();
  const auto wait = [](auto done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    return done();
  };
  if (!wait([&] { return !window.Door->Busy(); }) || !monitor->Watching() || !window.View.Active) {
    state.SkipWithError("run inside virtual-g2-usbfs: no G2, or udev cannot be watched");
    return;
  }
  std::vector<double> opened;
  for (auto _ : state) {
    kill(getppid(), SIGUSR2);
    if (!wait([&] { return !window.Door->Busy() && !window.View.Active; })) {
      state.SkipWithError("the unplug was not followed within five seconds");
      return;
    }
    // A command under way until the plug-in has reached the window.
    auto release = std::make_shared<std::atomic<bool>>(false);
    window.Submit(
        [release](TLinkSide&) {
          while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&sinceEnd](const TLinkDoor::TEnding&) { sinceEnd.start(); });
    pluggedIn = false;
    kill(getppid(), SIGUSR2);
    const bool heard = wait([&] { return pluggedIn; });
    *release = true;
    if (!heard || !wait([&] { return window.View.Active; })) {
      state.SkipWithError("the plug-in was not followed within five seconds");
      return;
    }
    opened.push_back(static_cast<double>(sinceEnd.nsecsElapsed()) / 1e6);
  }
  state.counters["opened_after_end_ms"] = Median(opened);
  state.counters["opened_after_end_worst_ms"] = *std::max_element(opened.begin(), opened.end());
}
BENCHMARK(BM_PlugInAfterCommand)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
