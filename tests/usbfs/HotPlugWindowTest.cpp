// The window on the system's libusb 0.1 follows the virtual G2 as virtual-g2-usbfs unplugs and
// plugs it in: udev's uevents reach the window's monitor inside the emulated bus. The tool is
// this program's parent; SIGUSR2 to it pulls the cable or puts it back.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "HotPlugMonitor.h"
#include "LibUSB.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"
#include "WindowSettle.h"

namespace {

constexpr int WaitMs = 5000;

class HotPlugWindow : public testing::Test {
 protected:
  HotPlugWindow()
      : Window(SystemLibUsb(), [this](QMessageBox::Icon, const QString& text) {
          Messages += text.toStdString() + "\n";
        }) {
    auto* monitor = new THotPlugMonitor(&Window);
    Watching = monitor->Watching();
    Window.FollowHotPlug(*monitor);
    Window.show();
    Settle(Window);
  }

  QString Status() const { return Window.Menus->lDeviceStatus->text(); }
  std::string Log() const { return Window.Memo1->toPlainText().toStdString(); }

  // Pulls the cable, or puts it back, and waits for the status bar to follow.
  bool Toggle(const QString& expected) {
    kill(getppid(), SIGUSR2);
    return QTest::qWaitFor([&] { return Status() == expected; }, WaitMs);
  }
  bool TogglePrefix(const QString& prefix) {
    kill(getppid(), SIGUSR2);
    return QTest::qWaitFor([&] { return Status().startsWith(prefix); }, WaitMs);
  }

  // The start-up sequence's log from its first title on.
  std::string StartUpLog() {
    const size_t before = Log().size();
    Window.bStartInitSeq->click();
    Settle(Window);
    return Log().substr(before);
  }

  std::string Messages;
  TfrmG2USBInterface Window;
  bool Watching = false;
};

TEST_F(HotPlugWindow, IdleWindowShowsTheUnplugAndOpensTheG2AgainWhenPluggedIn) {
  ASSERT_TRUE(Watching);
  ASSERT_EQ(Status(), "G2 on bus 001, device 002");
  // The first run leaves the G2 as every later one does (slot D selected).
  StartUpLog();
  const std::string steady = StartUpLog();

  ASSERT_TRUE(Toggle("G2 unplugged")) << Status().toStdString();
  Settle(Window);
  EXPECT_FALSE(Window.View.Active);
  // Closed, the link says so at the next request and sends nothing.
  Window.bPollG2->click();
  Settle(Window);
  EXPECT_NE(Log().find("USB not active."), std::string::npos);

  ASSERT_TRUE(Toggle("G2 on bus 001, device 003")) << Status().toStdString();
  // The G2 kept its content over the replug, and the window talks to it as before.
  EXPECT_TRUE(StartUpLog() == steady);
  // Reconnect still works on the G2 plugged in again.
  Window.Menus->miReconnect->trigger();
  Settle(Window);
  EXPECT_EQ(Status(), "G2 on bus 001, device 003");
  EXPECT_EQ(Messages, "");
}

// The G2 vanishes during an exchange: it fails with the library's error, the window closes the
// device, and once the G2 is back the same exchange runs whole.
TEST_F(HotPlugWindow, UnplugDuringAnExchangeFailsItAndTheG2ComesBackWhole) {
  ASSERT_TRUE(Watching);
  StartUpLog();
  const std::string clean = StartUpLog();
  // The tool's limit lies beyond these two runs (115 transfers each), within the exchange below.
  ASSERT_EQ(Status(), "G2 on bus 001, device 002");
  ASSERT_EQ(Messages, "");
  const char* exchange = std::getenv("VELORN_TEST_EXCHANGE");
  ASSERT_NE(exchange, nullptr);
  QPushButton* button =
      std::string(exchange) == "download" ? Window.bDnLoadPatch : Window.bStartInitSeq;
  // The tool unplugs the G2 after the transfers it was told, so the exchange is repeated until
  // one is cut short.
  for (int i = 0; i < 50 && Status() != "G2 unplugged"; ++i) {
    button->click();
    Settle(Window);
    (void)QTest::qWaitFor([&] { return Status() == "G2 unplugged"; }, 100);
  }
  ASSERT_EQ(Status(), "G2 unplugged");
  Settle(Window);
  EXPECT_FALSE(Window.View.Active);
  // The failure is told: in the log, or in a message when the link raises on the vanished
  // device.
  EXPECT_TRUE(Log().find("ERROR : ") != std::string::npos || !Messages.empty());

  ASSERT_TRUE(TogglePrefix("G2 on bus 001, device ")) << Status().toStdString();
  // The first run puts back the state the interrupted exchange left half-changed.
  EXPECT_EQ(StartUpLog().find("ERROR"), std::string::npos);
  EXPECT_TRUE(StartUpLog() == clean);
}

}  // namespace

int main(int argc, char** argv) {
  KeepQtRuntimeInProgramTestFolder();
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
