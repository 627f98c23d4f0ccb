/*
 * Turns the door's start and end events into a delayed busy display, so commands shorter than
 * ShowAfterMs never flicker in the bar or grey out the controls. A start arms the timer, its first
 * tick reveals the label and Stop, and later ticks refresh the seconds. An end either leaves the
 * display up for what follows or takes it down and gives the controls back.
 */
#include "LiveRun.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "LinkDoor.h"

TLiveRun::TLiveRun(TLinkDoor& door, QWidget& window, QStatusBar& bar, int barHeight)
    : QObject(&window), Door(door), Ticker(new QTimer(this)) {
  lRunning = new QLabel(&bar);
  lRunning->setObjectName(QStringLiteral("lRunning"));
  bStop = new QPushButton(QStringLiteral("Stop"), &bar);
  bStop->setObjectName(QStringLiteral("bStop"));
  bStop->setToolTip(QStringLiteral("Stop the running request at its next transfer (Esc)"));
  // No taller than the bar's text, so that the bar, and the window's design size, stay.
  bStop->setMaximumHeight(barHeight);
  bar.addPermanentWidget(lRunning);
  bar.addPermanentWidget(bStop);
  lRunning->hide();
  bStop->hide();
  connect(bStop, &QPushButton::clicked, this, [this] { Stop(); });
  Escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
  connect(Escape, &QShortcut::activated, this, [this] {
    if (EscapeTaken && EscapeTaken()) return;
    if (Door.Pending() > 0) {
      Stop();
      return;
    }
    if (EscapeIdle) EscapeIdle();
  });
  Ticker->setInterval(ShowAfterMs);
  // The first tick comes after 150 ms and reveals the bar at "0 s"; the rest follow each second
  // until Started() restores the short delay.
  connect(Ticker, &QTimer::timeout, this, [this] {
    ShowRunning(true);
    Ticker->setInterval(1000);
  });
  Door.OnStarted = [this] { Started(); };
  Door.OnEnded = [this] { Ended(); };
}

void TLiveRun::SetExchangeControls(std::vector<QWidget*> controls, std::vector<QAction*> items) {
  Controls = std::move(controls);
  Items = std::move(items);
}

void TLiveRun::SetTitle(const std::string& title) {
  Title = QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size()));
  if (IsShown) lRunning->setText(RunningText());
}

void TLiveRun::SetContext(const QString& context) {
  Context = context;
  if (IsShown) lRunning->setText(RunningText());
}

void TLiveRun::Started() {
  Title.clear();
  Clock.start();
  Ticker->setInterval(ShowAfterMs);
  Ticker->start();
}

// The door clears its running id before reporting an ordinary end, so ShowsRunning() holds here
// only when a Stop left a kept command running.
void TLiveRun::Ended() {
  // The next command follows at once: the bar stays as it is rather than flicker.
  if (Door.ShowsRunning() || (IsShown && Door.Pending() > 0)) {
    if (IsShown) lRunning->setText(RunningText());
    return;
  }
  Ticker->stop();
  Context.clear();
  ShowRunning(false);
}

// Door.Stop() calls OnEnded before it returns, so Ended() has already run by then.
void TLiveRun::Stop() {
  if (Door.Pending() > 0) Door.Stop();
}

QString TLiveRun::RunningText() const {
  const QString title = Title.isEmpty() ? QStringLiteral("Working") : Title;
  // Whole seconds, rounded down: 2300 ms with three commands pending gives "Working — 2 s (2
  // waiting)".
  QString running = QStringLiteral("%1 \u2014 %2 s").arg(title).arg(Clock.elapsed() / 1000);
  if (!Context.isEmpty()) running = Context + QStringLiteral(": ") + running;
  // The commands asked for meanwhile, behind the running one.
  if (const int waiting = Door.Pending() - 1; waiting > 0)
    running += QStringLiteral(" (%1 waiting)").arg(waiting);
  return running;
}

void TLiveRun::ShowRunning(bool running) {
  if (running) lRunning->setText(RunningText());
  // Ticks repeat the same state; only a change may touch the controls or call OnShownIdle.
  if (running == IsShown) return;
  IsShown = running;
  lRunning->setVisible(running);
  bStop->setVisible(running);
  EnableExchanges(!running);
  if (!running && OnShownIdle) OnShownIdle();
}

void TLiveRun::EnableExchanges(bool enabled) {
  for (QWidget* control : Controls) control->setEnabled(enabled);
  for (QAction* item : Items) item->setEnabled(enabled);
}
