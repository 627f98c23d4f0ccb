/*
 * Polls the G2 on a timer while a menu toggle is checked. Each tick submits one quiet poll, unless
 * the link is busy or closed, and a poll that fails unchecks the toggle. The timer follows the
 * toggle alone, so End only has to uncheck it to stop the polling.
 */
#include "WatchG2.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <memory>

#include "ConsoleActions.h"
#include "ConsoleTexts.h"
#include "UnitVelorn.h"

TWatchG2::TWatchG2(TfrmG2USBInterface& window, QAction& after)
    : QObject(&window), Window(window), Timer(new QTimer(this)) {
  miWatch = new QAction(QString::fromUtf8(ConsoleTexts::WatchCaption), this);
  miWatch->setObjectName(QStringLiteral("miWatch"));
  miWatch->setCheckable(true);
  miWatch->setToolTip(QString::fromUtf8(ConsoleTexts::WatchHint));
  miWatch->setStatusTip(QString::fromUtf8(ConsoleTexts::WatchHint));
  if (auto* menu = qobject_cast<QMenu*>(after.parent())) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(&after);
    // insertAction places an item before another, hence the search for the one following after.
    // When after is the last, the null pointer appends.
    menu->insertAction(at + 1 < items.size() ? items[at + 1] : nullptr, miWatch);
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
  // A closed G2 would say "USB not active" ten times a second; the watch waits for it instead.
  if (Window.Door->Busy() || !Window.View.Active) return;
  // Shared by the work and its ending, which may both run after this call has returned.
  auto result = std::make_shared<TActionResult>();
  Window.Submit([result](TLinkSide& link) { *result = link.Actions().Poll(false); },
                [this, result](const TLinkDoor::TEnding& ending) {
                  // A failure is logged, or shown, once: the watch ends with it rather than
                  // repeat it.
                  if (ending.End == TLinkDoor::TEnd::Stopped) return;
                  // The poll's own reason goes first; the link's error serves when the poll
                  // reported none.
                  if (!result->Ok())
                    End(result->Reason);
                  else if (ending.End != TLinkDoor::TEnd::Done)
                    End(ending.Error);
                },
                TfrmG2USBInterface::TShown::Quiet);
}

void TWatchG2::End(const std::string& reason) {
  miWatch->setChecked(false);
  Window.statusBar()->showMessage(
      QString::fromUtf8(ConsoleTexts::WatchEnded).arg(QString::fromLatin1(reason.c_str())));
}
