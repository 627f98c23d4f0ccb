// The console window on the real path: run under virtual-g2-usbfs, it opens the window once on
// the in-process virtual G2 and once on the system's libusb 0.1 (which reaches the emulated
// one), clicks "Start init seq." in each, and requires the same log and the same panel: slot A's
// settings of the default content.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cstdio>
#include <map>
#include <string>

#include "G2DeviceState.h"
#include "TestFolder.h"
#include "UnitVelorn.h"
#include "VirtualUsb.h"
#include "WindowSettle.h"

namespace {

using TPanel = std::map<std::string, std::string>;

struct TRun {
  TPanel Before;  // the panel as the window opened
  TPanel After;   // the panel after the start-up sequence
  std::string Log;
  std::string Messages;  // what the window would have shown in message boxes
};

// Every control of the panel by object name, with the value it shows.
TPanel ReadPanel(const QWidget& window) {
  TPanel panel;
  for (const QCheckBox* box : window.findChildren<QCheckBox*>())
    panel[box->objectName().toStdString()] = box->isChecked() ? "checked" : "unchecked";
  for (const QScrollBar* bar : window.findChildren<QScrollBar*>())
    if (!bar->objectName().isEmpty())
      panel[bar->objectName().toStdString()] = std::to_string(bar->value());
  for (const QLineEdit* edit : window.findChildren<QLineEdit*>())
    if (!edit->objectName().isEmpty() && edit->objectName() != "fileNameEdit")
      panel[edit->objectName().toStdString()] = edit->text().toStdString();
  // The radio groups carry no meta-object of their own: find them among the group boxes.
  for (const QGroupBox* box : window.findChildren<QGroupBox*>())
    if (const auto* group = dynamic_cast<const TRadioGroup*>(box))
      panel[group->objectName().toStdString()] = std::to_string(group->ItemIndex());
  return panel;
}

TRun Run(TLibUsb& usb) {
  TRun run;
  TfrmG2USBInterface window(usb, [&run](QMessageBox::Icon, const QString& text) {
    run.Messages += text.toStdString() + "\n";
  });
  window.show();
  Settle(window);
  run.Before = ReadPanel(window);
  auto* start = window.findChild<QPushButton*>(QStringLiteral("bStartInitSeq"));
  if (start == nullptr) {
    run.Messages += "no bStartInitSeq button\n";
    return run;
  }
  start->click();
  Settle(window);
  run.After = ReadPanel(window);
  if (const auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1")))
    run.Log = memo->toPlainText().toStdString();
  return run;
}

void Print(const char* title, const TPanel& panel) {
  std::printf("%s\n", title);
  for (const auto& [name, value] : panel) std::printf("  %s = %s\n", name.c_str(), value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  KeepQtRuntimeInProgramTestFolder();
  QApplication application(argc, argv);
  int failures = 0;
  auto check = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::printf("FAIL: %s\n", what);
      ++failures;
    }
  };

  TRun sim;
  {
    TVirtualUsb bus;
    sim = Run(bus);
  }
  const TRun real = Run(SystemLibUsb());

  check(sim.Messages.empty(), "the in-process run showed no message");
  check(real.Messages.empty(), "the run on the system library showed no message");
  check(real.After.count("ePatchName") == 1 && real.After.at("ePatchName") == DefaultPatchName(0),
        "the panel shows slot A's patch name");
  check(real.After != real.Before, "the start-up sequence changed the panel");
  check(real.After == sim.After, "the panel is the same on both paths");
  check(!real.Log.empty() && real.Log == sim.Log, "the log is the same on both paths");

  if (failures > 0) {
    std::printf("messages (in-process):\n%s", sim.Messages.c_str());
    std::printf("messages (system library):\n%s", real.Messages.c_str());
    Print("panel (in-process):", sim.After);
    Print("panel (system library):", real.After);
    std::printf("log (system library):\n%s\n", real.Log.c_str());
    return 1;
  }
  Print("panel after the start-up sequence:", real.After);
  return 0;
}
