// The window while a request waits on a G2 that never answers: the event loop keeps running,
// the status bar names the request with its seconds and offers Stop, what would start a second
// exchange is held back, and Stop ends the request with one log line, the G2 still open.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include "LiveRun.h"
#include "UnitVelorn.h"
#include "VirtualUsb.h"

namespace {

// The virtual G2 answers "nothing" at once; the system's library waits the time-out first.
class TWaitingUsb final : public TVirtualUsb {
 public:
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    const int result = TVirtualUsb::usb_interrupt_read(dev, ep, bytes, size, timeout);
    if (result == UsbTimeoutResult) std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return result;
  }
};

TEST(LiveRun, SilentG2KeepsTheWindowLiveAndStopEndsTheRequest) {
  TWaitingUsb bus;
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
    window.show();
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
      // A second request now waits for the running one, and runs after it.
      window.bPollG2->click();
      window.Live->bStop->click();
    });
    window.bGetPatchVersion->click();

    EXPECT_GT(ticks, 20);  // the loop ran while the request waited
    EXPECT_EQ(shown, QString::fromUtf8("Get patch version, slot 4 \u2014 0 s"));
    EXPECT_TRUE(stopVisible);
    EXPECT_FALSE(versionEnabled);
    const QStringList lines =
        window.Memo1->toPlainText().split(QChar::LineSeparator).join('\n').split('\n');
    EXPECT_EQ(lines.count(QStringLiteral("ERROR : Stopped by the user.")), 1);
    EXPECT_TRUE(window.G2USB->GetUSBActive());
    EXPECT_TRUE(window.bGetPatchVersion->isEnabled());
    EXPECT_FALSE(window.Live->bStop->isVisible());
  }
}

}  // namespace
