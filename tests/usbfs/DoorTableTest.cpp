// What the user or the cable does while a command runs, in the window on the system's libusb 0.1
// with the virtual G2 behind virtual-g2-usbfs (this program's parent; SIGUSR2 to it pulls the
// cable or puts it back). The library in front of the system's holds the command's first
// transfer until the case has done its part, so that "during" is certain, whatever the machine's
// speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ForwardingLibUsb.h"
#include "HotPlugMonitor.h"
#include "LibUSB.h"
#include "LiveRun.h"
#include "ScriptRun.h"
#include "SlotBackup.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"
#include "WindowSettle.h"

namespace fs = std::filesystem;

namespace {

constexpr int WaitMs = 5000;

// The system's library, with a hold before a command's transfer and a record of what was
// written.
class THeldLibUsb final : public TForwardingLibUsb {
 public:
  THeldLibUsb() : TForwardingLibUsb(SystemLibUsb()) {}

  void HoldNextTransfer() {
    Released = false;
    Hold = true;
  }
  void Release() { Released = true; }
  bool Held() const { return IsHeld; }
  std::vector<std::vector<uint8_t>> Writes() {
    std::lock_guard<std::mutex> lock(Lock);
    return Written;
  }

  int usb_claim_interface(usb_dev_handle* dev, int interface) override {
    if (Hold.exchange(false)) {
      IsHeld = true;
      for (int i = 0; i < 2000 && !Released; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      IsHeld = false;
    }
    return TForwardingLibUsb::usb_claim_interface(dev, interface);
  }
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override {
    {
      std::lock_guard<std::mutex> lock(Lock);
      Written.emplace_back(bytes, bytes + size);
    }
    return TForwardingLibUsb::usb_bulk_write(dev, ep, bytes, size, timeout);
  }

 private:
  std::atomic<bool> Hold{false}, Released{false}, IsHeld{false};
  std::mutex Lock;
  std::vector<std::vector<uint8_t>> Written;
};

// A patch-volume change as it goes out: the slot and the value.
struct TVolumeSent {
  int Slot;
  int Value;
  bool operator==(const TVolumeSent&) const = default;
};

std::vector<TVolumeSent> VolumesSent(const std::vector<std::vector<uint8_t>>& writes) {
  std::vector<TVolumeSent> sent;
  for (const auto& b : writes)
    for (size_t i = 0; i + 6 < b.size(); ++i)
      if ((b[i] & 0xFC) == 0x38 && b[i + 2] == 0x40 && b[i + 3] == 0x02 && b[i + 4] == 0x02 &&
          b[i + 5] == 0x00)
        sent.push_back({b[i] & 0x03, b[i + 6]});
  return sent;
}

bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

enum class TCommand { Download, StartUp, Backup, Script, Watch, PanelChange, TestNote };
enum class TEvent {
  UnplugAndPlugIn,           // both while the command runs
  UnplugThenPlugInAfter,     // the cable out while it runs, back once it ended
  Escape,                    // Esc while it runs
  PanelClicks,               // patch volume up twice on slot A, then slot B, while it runs
  UnplugBeforePlugInDuring,  // the cable out before the command is asked for, back before its end
};

struct TCase {
  const char* Name;
  TCommand Command;
  TEvent Event;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class DoorTable : public testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("velorn-door-" + std::to_string(::getpid()) + "-" + GetParam().Name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Window = std::make_unique<TfrmG2USBInterface>(
        Usb, [this](QMessageBox::Icon, const QString& text) { Messages << text; });
    auto* monitor = new THotPlugMonitor(Window.get());
    ASSERT_TRUE(monitor->Watching());
    Window->FollowHotPlug(*monitor);
    Window->Menus->ChooseFolder = [this](const QString&) { return Dir.string(); };
    Window->Menus->Confirm = [](const QString&) { return true; };
    Window->show();
    ASSERT_TRUE(Settle(*Window));
    ASSERT_TRUE(Status().startsWith("G2 on bus 001, device ")) << Status().toStdString();
    // The patch names and the panel come from the start-up sequence.
    Window->bStartInitSeq->click();
    ASSERT_TRUE(Settle(*Window));
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
  }

  void TearDown() override {
    Window.reset();
    fs::remove_all(Dir);
    fs::remove(Dir.string() + ".script.txt");
  }

  // Init answered as on a G2 that is there: its lines after its title hold no error.
  void ExpectInitAnswered() {
    Window->bInit->click();
    ASSERT_TRUE(Settle(*Window));
    const QString log = Log();
    const qsizetype title = log.lastIndexOf("\n====\nInit\n");
    ASSERT_GE(title, 0) << log.right(300).toStdString();
    EXPECT_FALSE(log.mid(title).contains("ERROR")) << log.mid(title).toStdString();
  }

  // The G2 opened again at a new device node, with no click, and answering.
  void ExpectReopened(const QString& deviceBefore) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Status().startsWith("G2 on bus 001, device ") && Status() != deviceBefore; },
        WaitMs))
        << Status().toStdString();
    ASSERT_TRUE(Settle(*Window));
    ExpectInitAnswered();
  }

  QString Status() const { return Window->Menus->lDeviceStatus->text(); }
  QString Log() const { return Window->Memo1->toPlainText(); }

  void Start(TCommand command) {
    switch (command) {
      case TCommand::Download:
        Window->bDnLoadPatch->click();
        break;
      case TCommand::StartUp:
        Window->bStartInitSeq->click();
        break;
      case TCommand::Backup:
        Window->Menus->miBackUpAllSlots->trigger();
        break;
      case TCommand::Script: {
        const std::string script = Dir.string() + ".script.txt";
        std::ofstream(script) << "version 4\ndownload A\nlist\n";
        Window->findChild<TScriptRun*>()->Run(script);
        break;
      }
      case TCommand::Watch:
        Window->findChild<QAction*>(QStringLiteral("miWatch"))->setChecked(true);
        break;
      case TCommand::PanelChange:
        Window->sbPatchVolume->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
      case TCommand::TestNote:
        Window->bNoteClick();
        break;
    }
  }

  void Cable() { ASSERT_EQ(kill(getppid(), SIGUSR2), 0); }

  std::map<fs::path, std::string> Files() const {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
  }

  THeldLibUsb Usb;
  std::unique_ptr<TfrmG2USBInterface> Window;
  QStringList Messages;
  fs::path Dir;
};

TEST_P(DoorTable, WhatHappensWhileACommandRunsEndsAsTheUserWouldWant) {
  const TCase& c = GetParam();
  // A backup into a folder that holds the files already: none may be lost.
  if (c.Command == TCommand::Backup) {
    Window->Menus->miBackUpAllSlots->trigger();
    ASSERT_TRUE(Settle(*Window));
    ASSERT_EQ(Files().size(), 5u);
  }
  const auto filesBefore = Files();
  const QString deviceBefore = Status();
  const int volume = Window->sbPatchVolume->value();

  if (c.Event == TEvent::UnplugBeforePlugInDuring) {
    Cable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "G2 unplugged"; }, WaitMs));
    ASSERT_TRUE(Settle(*Window));
    ASSERT_FALSE(Window->View.Active);
    // The command waits behind one that lasts until the G2 is back: it is asked for while the G2
    // is gone and ends after the plug-in, whatever the machine's speed.
    auto pluggedIn = std::make_shared<std::atomic<bool>>(false);
    Window->Submit([pluggedIn](TLinkSide&) {
      for (int i = 0; i < 2000 && !*pluggedIn; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    Start(c.Command);
    Cable();
    QTest::qWait(300);  // the plug-in's uevent reaches the window before the command ran
    EXPECT_EQ(Status(), "G2 unplugged");
    *pluggedIn = true;
    ASSERT_TRUE(Settle(*Window));
    // The command found no G2 and says so as it does on a closed link; the G2 is opened again
    // once nothing runs.
    EXPECT_TRUE(Log().contains("ERROR : USB not active.")) << Log().right(600).toStdString();
    EXPECT_FALSE(Window->Live->lRunning->isVisible());
    ExpectReopened(deviceBefore);
    // Where a command reports its failure besides the log.
    const QString said = Window->statusBar()->currentMessage();
    switch (c.Command) {
      case TCommand::Backup:
        ASSERT_EQ(Messages.size(), 1);
        EXPECT_TRUE(Messages[0].startsWith("The backup is not complete.\n"));
        EXPECT_TRUE(Messages[0].endsWith("\nNo file was written.")) << Messages[0].toStdString();
        EXPECT_TRUE(Messages[0].contains("could not be downloaded: USB not active.\n"))
            << Messages[0].toStdString();
        break;
      case TCommand::Script:
        EXPECT_TRUE(
            said.startsWith("Script done, 3 failed: script line 1: version: USB not active."))
            << said.toStdString();
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
        break;
      case TCommand::PanelChange:
        EXPECT_EQ(said, "Patch volume not done: USB not active.");
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
        break;
      default:
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
        break;
    }
    EXPECT_EQ(Files(), filesBefore);
    return;
  }

  Usb.HoldNextTransfer();
  Start(c.Command);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Usb.Held(); }, WaitMs));

  switch (c.Event) {
    case TEvent::UnplugAndPlugIn:
    case TEvent::UnplugThenPlugInAfter:
      Cable();
      // Said at once, while the command still runs.
      ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "G2 unplugged"; }, WaitMs));
      if (c.Event == TEvent::UnplugAndPlugIn) {
        Cable();
        QTest::qWait(300);  // the plug-in's uevent reaches the window while the command runs
      }
      break;
    case TEvent::Escape:
      QTest::keyClick(Window.get(), Qt::Key_Escape);
      // Shown stopped at once, whatever the transfer under way.
      EXPECT_FALSE(Window->Live->bStop->isVisible());
      EXPECT_FALSE(Window->Live->lRunning->isVisible());
      break;
    case TEvent::PanelClicks:
      Window->sbPatchVolume->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      Window->sbPatchVolume->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      Window->rgSlot->Button(1)->click();
      break;
    case TEvent::UnplugBeforePlugInDuring:
      break;
  }
  Usb.Release();
  if (c.Command == TCommand::Watch)
    Window->findChild<QAction*>(QStringLiteral("miWatch"))->setChecked(false);
  ASSERT_TRUE(Settle(*Window));

  switch (c.Event) {
    case TEvent::UnplugAndPlugIn:
    case TEvent::UnplugThenPlugInAfter: {
      // The command failed at its transfer with the library's error; no box, nothing counting.
      EXPECT_TRUE(Log().contains("No such device")) << Log().right(600).toStdString();
      EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
      EXPECT_FALSE(Window->Live->lRunning->isVisible());
      if (c.Event == TEvent::UnplugThenPlugInAfter) {
        QTest::qWait(300);
        EXPECT_EQ(Status(), "G2 unplugged");
        Cable();
      }
      // Opened again, with no click, once nothing runs.
      ExpectReopened(deviceBefore);
      break;
    }
    case TEvent::Escape:
      if (c.Command == TCommand::TestNote) {
        // The note is released all the same.
        int strikes = 0, releases = 0;
        for (const auto& write : Usb.Writes()) {
          strikes += Contains(write, {0x41, 0x56, 0x00}) ? 1 : 0;
          releases += Contains(write, {0x41, 0x56, 0x01}) ? 1 : 0;
        }
        EXPECT_EQ(strikes, 1);
        EXPECT_EQ(releases, 1);
      } else {
        EXPECT_EQ(Log().count("ERROR : Stopped by the user."), 1);
      }
      // Usable again at once.
      ExpectInitAnswered();
      EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
      break;
    case TEvent::PanelClicks:
      // Both values, in order, to the slot they were changed on.
      EXPECT_EQ(VolumesSent(Usb.Writes()),
                (std::vector<TVolumeSent>{{0, volume + 1}, {0, volume + 2}}));
      EXPECT_EQ(Window->rgSlot->ItemIndex(), 1);
      EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
      break;
    case TEvent::UnplugBeforePlugInDuring:
      break;
  }
  EXPECT_EQ(Files(), filesBefore);
}

const TCase Cases[] = {
    {"download_unplug_and_plug_in", TCommand::Download, TEvent::UnplugAndPlugIn},
    {"download_unplug_plug_in_after", TCommand::Download, TEvent::UnplugThenPlugInAfter},
    {"start_up_unplug_and_plug_in", TCommand::StartUp, TEvent::UnplugAndPlugIn},
    {"start_up_unplug_plug_in_after", TCommand::StartUp, TEvent::UnplugThenPlugInAfter},
    {"backup_unplug_and_plug_in", TCommand::Backup, TEvent::UnplugAndPlugIn},
    {"backup_unplug_plug_in_after", TCommand::Backup, TEvent::UnplugThenPlugInAfter},
    {"script_unplug_and_plug_in", TCommand::Script, TEvent::UnplugAndPlugIn},
    {"script_unplug_plug_in_after", TCommand::Script, TEvent::UnplugThenPlugInAfter},
    {"watch_unplug_and_plug_in", TCommand::Watch, TEvent::UnplugAndPlugIn},
    {"watch_unplug_plug_in_after", TCommand::Watch, TEvent::UnplugThenPlugInAfter},
    {"panel_change_unplug_and_plug_in", TCommand::PanelChange, TEvent::UnplugAndPlugIn},
    {"panel_change_unplug_plug_in_after", TCommand::PanelChange, TEvent::UnplugThenPlugInAfter},
    {"download_escape", TCommand::Download, TEvent::Escape},
    {"script_escape", TCommand::Script, TEvent::Escape},
    {"test_note_escape", TCommand::TestNote, TEvent::Escape},
    {"download_panel_clicks", TCommand::Download, TEvent::PanelClicks},
    {"download_unplug_before_plug_in_during", TCommand::Download, TEvent::UnplugBeforePlugInDuring},
    {"start_up_unplug_before_plug_in_during", TCommand::StartUp, TEvent::UnplugBeforePlugInDuring},
    {"backup_unplug_before_plug_in_during", TCommand::Backup, TEvent::UnplugBeforePlugInDuring},
    {"script_unplug_before_plug_in_during", TCommand::Script, TEvent::UnplugBeforePlugInDuring},
    {"panel_change_unplug_before_plug_in_during", TCommand::PanelChange,
     TEvent::UnplugBeforePlugInDuring},
};

INSTANTIATE_TEST_SUITE_P(Cases, DoorTable, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase>& test) {
                           return std::string(test.param.Name);
                         });

}  // namespace

int main(int argc, char** argv) {
  KeepQtRuntimeInProgramTestFolder();
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
