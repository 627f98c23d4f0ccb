#include "LiveRun.h"

#include <QAction>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "LibUSB.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

void TTitleTap::Add(const std::string& line) {
  if (!line.empty() && line.find_first_not_of('=') == std::string::npos) {
    RuleLength = line.size();
  } else {
    if (RuleLength != 0 && line.size() == RuleLength) LastTitle = line;
    RuleLength = 0;
  }
  Log.Add(line);
}

TLiveRun::TLiveRun(TfrmG2USBInterface& window)
    : QObject(&window),
      Window(window),
      Worker(std::make_unique<TLinkWorker>(window.Usb)),
      Ticker(new QTimer(this)) {
  Tap = std::make_unique<TTitleTap>(*Window.LogLines);
  lRunning = new QLabel(Window.statusBar());
  lRunning->setObjectName(QStringLiteral("lRunning"));
  bStop = new QPushButton(QStringLiteral("Stop"), Window.statusBar());
  bStop->setObjectName(QStringLiteral("bStop"));
  bStop->setToolTip(QStringLiteral("Stop the running request at its next transfer (Esc)"));
  // No taller than the bar's text, so that the bar, and the window's design size, stay.
  bStop->setMaximumHeight(Window.Menus->lDeviceStatus->sizeHint().height());
  Window.statusBar()->addPermanentWidget(lRunning);
  Window.statusBar()->addPermanentWidget(bStop);
  lRunning->hide();
  bStop->hide();
  connect(bStop, &QPushButton::clicked, this, [this] { Stop(); });
  // Esc is Stop only while an action is shown running; else it is the find bar's, or nobody's.
  Escape = new QShortcut(QKeySequence(Qt::Key_Escape), &Window);
  Escape->setEnabled(false);
  connect(Escape, &QShortcut::activated, this, [this] { Stop(); });
  Ticker->setInterval(ShowAfterMs);
  connect(Ticker, &QTimer::timeout, this, [this] {
    ShowRunning(true);
    Ticker->setInterval(1000);
  });
}

TLiveRun::~TLiveRun() = default;

void TLiveRun::Begin() {
  if (Depth++ > 0) return;
  Tap->LastTitle.clear();
  Clock.start();
  Ticker->setInterval(ShowAfterMs);
  if (!Quiet) Ticker->start();
}

void TLiveRun::RunQuietly(const std::function<void()>& handler) {
  if (Busy()) return;
  Quiet = true;
  Window.RunHandler(handler);
}

void TLiveRun::End() {
  if (--Depth > 0) return;
  Quiet = false;
  Context.clear();
  Ticker->stop();
  Worker->ClearStop();
  ShowRunning(false);
  // What was asked for meanwhile, in the order it was asked.
  while (!Deferred.empty() && Depth == 0) {
    std::function<void()> handler = std::move(Deferred.front());
    Deferred.pop_front();
    Window.RunHandler(handler);
  }
  if (CloseAfter && Depth == 0) {
    CloseAfter = false;
    QTimer::singleShot(0, &Window, [this] { Window.close(); });
  }
}

void TLiveRun::Pause(std::chrono::milliseconds time) {
  if (time.count() <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  ++Pausing;
  loop.exec();
  --Pausing;
}

void TLiveRun::SetContext(const QString& context) {
  Context = context;
  if (Shown) lRunning->setText(RunningText());
}

void TLiveRun::Stop() {
  if (Busy()) Worker->RequestStop();
}

QString TLiveRun::RunningText() const {
  const QString title = Tap->LastTitle.empty()
                            ? QStringLiteral("Working")
                            : QString::fromLatin1(Tap->LastTitle.data(),
                                                  static_cast<qsizetype>(Tap->LastTitle.size()));
  const QString running = QStringLiteral("%1 \u2014 %2 s").arg(title).arg(Clock.elapsed() / 1000);
  return Context.isEmpty() ? running : Context + QStringLiteral(": ") + running;
}

void TLiveRun::ShowRunning(bool running) {
  if (running) lRunning->setText(RunningText());
  if (running == Shown) return;
  Shown = running;
  lRunning->setVisible(running);
  bStop->setVisible(running);
  Escape->setEnabled(running);
  EnableExchanges(!running);
}

void TLiveRun::EnableExchanges(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           Window.bSendMsg, Window.bStartInitSeq, Window.bInit, Window.bGetPatchVersion,
           Window.bList, Window.bDnLoadPatch, Window.bUpLoadPatch, Window.bPollG2})
    control->setEnabled(enabled);
  for (QAction* item :
       {Window.Menus->miUploadPatch, Window.Menus->miBackUpAllSlots, Window.Menus->miReconnect})
    item->setEnabled(enabled);
  if (auto* runScript = Window.findChild<QAction*>(QStringLiteral("miRunScript")))
    runScript->setEnabled(enabled);
  if (enabled) Window.Menus->UpdateStatus();
}
