// Takes the README's pictures: velorn-demo's window after the start-up sequence, and, when a
// second file is named, the same window with the find bar open on a text of the log; when a
// third is named, the window while "Patch version" waits on a G2 that does not answer (the
// status bar naming the running request, with Stop); when a fourth is named, the Patch explorer
// comparing slot A's download with the one before it, after a value changed on the G2. PNG. Run it
// under an X server (xvfb-run) so that it is drawn with the fonts a user gets.
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>

#include "ExplorerHookup.h"
#include "G2DeviceState.h"
#include "LiveRun.h"
#include "LogFindBar.h"
#include "PatchExplorer.h"
#include "UnitVelorn.h"
#include "VelornApplication.h"
#include "WaitingUsb.h"
#include "WindowMenus.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr,
                 "usage: velorn-screenshot OUT.png [FIND.png [RUNNING.png [EXPLORER.png]]]\n");
    return 2;
  }
  TVelornApplication application(argc, argv);
  TWaitingUsb bus;
  int result = 0;
  {
    TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString& text) {
      std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    window.Menus->SetVirtualG2(true);
    // Until the link has done what was asked and the window shows it.
    const auto settle = [&] {
      while (window.Door->Busy()) application.processEvents(QEventLoop::WaitForMoreEvents, 5);
      application.processEvents();
    };
    window.show();
    settle();
    window.bStartInitSeq->click();
    settle();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      result = 1;
    }
    if (argc >= 3 && result == 0) {
      auto* find = window.findChild<TLogFindBar*>();
      find->Open();
      find->eFind->setText(QStringLiteral("message"));
      find->FindPrevious();
      while (find->Searching()) application.processEvents();
      application.processEvents();
      if (!window.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        result = 1;
      }
      find->Close();
      window.Memo1->moveCursor(QTextCursor::End);  // the match found stays selected else
    }
    if (argc >= 4 && result == 0) {
      bus.Device().Faults.Silent = true;
      QTimer::singleShot(450, &window, [&] {
        if (!window.grab().save(QString::fromLocal8Bit(argv[3]))) {
          std::fprintf(stderr, "cannot write %s\n", argv[3]);
          result = 1;
        }
        window.Live->Stop();
      });
      window.bGetPatchVersion->click();
      settle();
    }
    if (argc == 5 && result == 0) {
      bus.Device().Faults.Silent = false;
      window.cbMode->setChecked(false);
      settle();
      window.Explorer->Open();
      TPatchExplorer& explorer = *window.Explorer->Explorer();
      // A knob turned on the G2: the first module's third value, and the slot's version moves.
      TG2DeviceState& g2 = bus.Device().State();
      TModule& module = *g2.Patches[0]->ModuleList[0]->Modules[0];
      module.Value3 = static_cast<uint8_t>(module.Value3 + 3);
      ++g2.SlotVersions[0];
      explorer.DownloadAgain();
      settle();
      application.processEvents();
      if (!explorer.grab().save(QString::fromLocal8Bit(argv[4]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[4]);
        result = 1;
      }
    }
  }
  return result;
}
