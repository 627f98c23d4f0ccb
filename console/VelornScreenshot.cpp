// Takes the README's pictures: velorn-demo's window after the start-up sequence, and, when a
// second file is named, the same window with the find bar open on a text of the log; when a
// third is named, the window while "Patch version" waits on a G2 that does not answer (the
// status bar naming the running request, with Stop). PNG. Run it under an X server
// (xvfb-run) so that it is drawn with the fonts a user gets.
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>

#include "LiveRun.h"
#include "LogFindBar.h"
#include "UnitVelorn.h"
#include "VelornApplication.h"
#include "WaitingUsb.h"
#include "WindowMenus.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: velorn-screenshot OUT.png [FIND.png [RUNNING.png]]\n");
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
    if (argc == 4 && result == 0) {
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
  }
  return result;
}
