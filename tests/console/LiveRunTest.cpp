// The window while a request waits on a G2 that never answers: the event loop keeps running,
// the status bar names the request with its seconds and offers Stop, what would start a second
// exchange is held back, and Stop ends the request with one log line, the G2 still open; Quit
// then closes the window and the G2. The Watch G2 toggle logs what the G2 sends of its own
// accord as Poll G2 does, stays out of the way of actions, and ends on a failed poll.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "G2DeviceState.h"
#include "LiveRun.h"
#include "UnitVelorn.h"
#include "WaitingUsb.h"
#include "WindowMenus.h"
#include "WindowSettle.h"

namespace {

void Quiet(QMessageBox::Icon, const QString&) {}

QStringList LogOf(TfrmG2USBInterface& window) {
  Settle(window);
  return window.Menus->LogLines();
}

QAction* WatchToggle(TfrmG2USBInterface& window) {
  return window.findChild<QAction*>(QStringLiteral("miWatch"));
}

// Runs the event loop until done says so, or for at most a few seconds.
template <typename Done>
bool WaitFor(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(LiveRun, SilentG2KeepsTheWindowLiveAndStopEndsTheRequest) {
  TWaitingUsb bus;
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.show();
    ASSERT_TRUE(Settle(window));
    bus.Device().Faults.Silent = true;

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QString shown;
    bool versionEnabled = true, stopVisible = false;
    QTimer::singleShot(400, [&] {
      shown = window.Live->lRunning->text();
      stopVisible = window.Live->bStop->isVisible();
      versionEnabled = window.bGetPatchVersion->isEnabled();
      // A second request now waits for the running one; the Stop drops it.
      window.bPollG2->click();
      window.Live->bStop->click();
    });
    window.bGetPatchVersion->click();
    ASSERT_TRUE(Settle(window));

    // The loop ran while the request waited: a loop held by the wait fires a 10 ms timer once
    // when freed, whatever the wait. Far fewer than the wait's 40 ticks, for a loaded machine.
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(shown, QString::fromUtf8("Get patch version, slot 4 \u2014 0 s"));
    EXPECT_TRUE(stopVisible);
    EXPECT_FALSE(versionEnabled);
    const QStringList lines =
        window.Memo1->toPlainText().split(QChar::LineSeparator).join('\n').split('\n');
    EXPECT_EQ(lines.count(QStringLiteral("ERROR : Stopped by the user.")), 1);
    EXPECT_TRUE(window.View.Active);
    EXPECT_TRUE(window.bGetPatchVersion->isEnabled());
    EXPECT_FALSE(window.Live->bStop->isVisible());
  }
}

TEST(LiveRun, QuitDuringARequestStopsItThenClosesTheWindowAndTheG2) {
  TWaitingUsb bus;
  {
    auto window = std::make_unique<TfrmG2USBInterface>(bus, &Quiet);
    window->show();
    ASSERT_TRUE(Settle(*window));
    bus.Device().Faults.Silent = true;
    QTimer::singleShot(300, window.get(), [&] { window->close(); });
    window->bGetPatchVersion->click();
    // The request ended at the Stop, the window closes once it has.
    EXPECT_EQ(LogOf(*window).count(QStringLiteral("ERROR : Stopped by the user.")), 1);
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(bus.OpenHandles(), 1);
    window.reset();
    EXPECT_EQ(bus.OpenHandles(), 0);
  }
}

// What Poll G2 logs for the first change made on the G2's panel, on a G2 of its own.
QStringList PollG2LogOfAPanelChange() {
  TVirtualUsb bus;
  QStringList lines;
  {
    TfrmG2USBInterface window(bus, &Quiet);
    const QStringList before = LogOf(window);
    bus.Device().PanelChange();
    window.bPollG2->click();
    lines = LogOf(window).mid(before.size());
  }
  return lines;
}

TEST(LiveRun, WatchLogsWhatTheG2SendsOfItsOwnAccordAsPollG2Does) {
  const QStringList polled = PollG2LogOfAPanelChange();
  ASSERT_FALSE(polled.isEmpty());
  TVirtualUsb bus;
  {
    TfrmG2USBInterface window(bus, &Quiet);
    QAction* watch = WatchToggle(window);
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->isChecked());  // off at start: the window is as specified
    const QStringList before = LogOf(window);
    bus.Device().SchedulePanelChanges(std::chrono::milliseconds(50));
    watch->setChecked(true);
    // Idle polls say nothing; the change's message comes as Poll G2 logs it.
    EXPECT_TRUE(WaitFor([&] { return LogOf(window).size() >= before.size() + polled.size(); }));
    bus.Device().SchedulePanelChanges(std::chrono::milliseconds(0));
    EXPECT_EQ(LogOf(window).mid(before.size(), polled.size()), polled);
    EXPECT_GE(bus.Device().State().PanelChanges, 1);
    watch->setChecked(false);
  }
}

TEST(LiveRun, WatchPausesWhileAnActionRuns) {
  TWaitingUsb bus;
  {
    TfrmG2USBInterface window(bus, &Quiet);
    window.show();
    WatchToggle(window)->setChecked(true);
    EXPECT_TRUE(WaitFor([&] { return bus.InterruptReads > 2; }));  // the watch polls
    bus.Device().Faults.Silent = true;
    // No poll is under way between events. The request's own reads follow, one poll and five
    // more, and none of the watch's while it waits, nor any held back for after it.
    ASSERT_TRUE(Settle(window));
    const int before = bus.InterruptReads;
    window.bGetPatchVersion->click();
    // Counted by a command right behind the request: no poll can come between them.
    int reads = -1;
    window.Submit([](TLinkSide&) {},
                  [&](const TLinkDoor::TEnding&) { reads = bus.InterruptReads; });
    ASSERT_TRUE(WaitFor([&] { return reads >= 0; }));
    EXPECT_EQ(reads - before, 6);
    WatchToggle(window)->setChecked(false);
  }
}

// The virtual G2, whose interrupt endpoint answers an error of the library once told to.
class TFailingReadUsb final : public TVirtualUsb {
 public:
  std::atomic<bool> Fails{false};

  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    if (Fails) return -EIO;
    return TVirtualUsb::usb_interrupt_read(dev, ep, bytes, size, timeout);
  }
};

TEST(LiveRun, AFailedWatchPollEndsTheWatchAndSaysWhyInTheStatusBar) {
  // A fault that ends the poll with an error, and one it reports as its result.
  struct TCase {
    const char* Name;
    void (*Fault)(TFailingReadUsb& bus);
    const char* Status;
  };
  const TCase cases[] = {
      // The library's own error, as the log has it.
      {"the G2 unplugged", [](TFailingReadUsb& bus) { bus.Unplug(); },
       "Watch G2 ended: could not claim interface"},
      {"a read error", [](TFailingReadUsb& bus) { bus.Fails = true; }, "Watch G2 ended: result -5"},
  };
  for (const TCase& c : cases) {
    TFailingReadUsb bus;
    TfrmG2USBInterface window(bus, &Quiet);
    ASSERT_TRUE(Settle(window));
    QAction* watch = WatchToggle(window);
    watch->setChecked(true);
    c.Fault(bus);
    EXPECT_TRUE(WaitFor([&] { return !watch->isChecked(); })) << c.Name;
    // Starts with: the library's error goes on with what it found.
    EXPECT_TRUE(window.statusBar()->currentMessage().toStdString().starts_with(c.Status))
        << c.Name << ": " << window.statusBar()->currentMessage().toStdString();
  }
}

TEST(LiveRun, AQuietWatchPollLogsNothing) {
  TWaitingUsb bus;
  bus.Waits = false;
  {
    TfrmG2USBInterface window(bus, &Quiet);
    const QStringList before = LogOf(window);
    const int reads = bus.InterruptReads;
    WatchToggle(window)->setChecked(true);
    EXPECT_TRUE(WaitFor([&] { return bus.InterruptReads >= reads + 3; }));
    EXPECT_EQ(LogOf(window).mid(before.size()).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_TRUE(WatchToggle(window)->isChecked());
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
    WatchToggle(window)->setChecked(false);
  }
}

}  // namespace
