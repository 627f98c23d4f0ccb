#include "WatchG2.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <exception>

#include "ConsoleActions.h"
#include "ConsoleTexts.h"
#include "LiveRun.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

TWatchG2::TWatchG2(TfrmG2USBInterface& window)
    : QObject(&window), Window(window), Timer(new QTimer(this)) {
  miWatch = new QAction(QString::fromUtf8(ConsoleTexts::WatchCaption), this);
  miWatch->setObjectName(QStringLiteral("miWatch"));
  miWatch->setCheckable(true);
  miWatch->setToolTip(QString::fromUtf8(ConsoleTexts::WatchHint));
  miWatch->setStatusTip(QString::fromUtf8(ConsoleTexts::WatchHint));
  if (auto* file = qobject_cast<QMenu*>(Window.Menus->miReconnect->parent())) {
    const QList<QAction*> items = file->actions();
    const qsizetype reconnect = items.indexOf(Window.Menus->miReconnect);
    file->insertAction(reconnect + 1 < items.size() ? items[reconnect + 1] : nullptr, miWatch);
  }
  Timer->setInterval(WatchPollMs);
  connect(miWatch, &QAction::toggled, this, [this](bool on) {
    if (on)
      Timer->start();
    else
      Timer->stop();
  });
  connect(Timer, &QTimer::timeout, this, &TWatchG2::Poll);
}

void TWatchG2::Poll() {
  const TG2USBInterface* g2 = Window.G2USB.get();
  // A closed G2 would say "USB not active" ten times a second; the watch waits for it instead.
  if (Window.Live->Busy() || !Window.Actions || g2 == nullptr || !g2->GetUSBActive()) return;
  Window.Live->RunQuietly([this] {
    // A failure is logged, or shown, once: the watch ends with it rather than repeat it.
    try {
      if (const TActionResult result = Window.Actions->Poll(false); !result.Ok())
        End(result.Reason);
    } catch (const std::exception& error) {
      End(error.what());
      throw;
    }
  });
}

void TWatchG2::End(const std::string& reason) {
  miWatch->setChecked(false);
  Window.statusBar()->showMessage(
      QString::fromUtf8(ConsoleTexts::WatchEnded).arg(QString::fromLatin1(reason.c_str())));
}
