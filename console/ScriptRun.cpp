/*
 * Runs a script from the window in two passes over the same text. The first pass walks it with an
 * action that does nothing, to find bad lines before anything is submitted; the second runs as a
 * job given to Submit and carries out the actions in turn. The job and its ending share a locked
 * progress record, from which the ending takes the failed lines and the place reached for the
 * status bar.
 */
#include "ScriptRun.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QStatusBar>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "ConsoleTexts.h"
#include "FileFilters.h"
#include "LinkDoor.h"
#include "ScriptLanguage.h"
#include "UnitVelorn.h"

namespace {

// "script line 3" as the status bar starts with it.
QString Capitalised(const std::string& text) {
  QString shown = QString::fromStdString(text);
  if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
  return shown;
}

}  // namespace

TScriptRun::TScriptRun(TfrmG2USBInterface& window, QAction& after)
    : QObject(&window), Window(window) {
  miRunScript = new QAction(QString::fromUtf8(ConsoleTexts::RunScriptCaption), this);
  miRunScript->setObjectName(QStringLiteral("miRunScript"));
  miRunScript->setStatusTip(QString::fromUtf8(ConsoleTexts::RunScriptHint));
  if (auto* menu = qobject_cast<QMenu*>(after.parent())) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(&after);
    // A null position makes insertAction append, which is right when after is the menu's last
    // item. If after's parent is not a menu, the action is created but placed in none.
    menu->insertAction(at + 1 < items.size() ? items[at + 1] : nullptr, miRunScript);
  }
  ChooseScript = [this] {
    // encodeName here and decodeName in Run are a pair: the name travels between them in the file
    // system's own encoding.
    return QFile::encodeName(QFileDialog::getOpenFileName(&Window, QStringLiteral("Run script"), {},
                                                          QString::fromUtf8(FileFilters::Script)))
        .toStdString();
  };
  connect(miRunScript, &QAction::triggered, this, [this] {
    const std::string file = ChooseScript ? ChooseScript() : std::string();
    if (!file.empty()) Run(file);
  });
}

namespace {

// What the worker tells of a running script: the line it is on and the lines that failed.
struct TScriptProgress {
  std::mutex Lock;
  std::string Where;
  QStringList Failures;
};

}  // namespace

void TScriptRun::Run(const std::string& file) {
  std::string text;
  bool ready = false;
  // ready is set as the handler's last step, so a throw on the way leaves it false and Run ends
  // with Failures of the last run untouched.
  Window.RunHandler([&] {
    QFile script(QFile::decodeName(QByteArray::fromStdString(file)));
    if (!script.open(QIODevice::ReadOnly))
      throw std::runtime_error(QString::fromUtf8(ConsoleTexts::CannotReadScript)
                                   .arg(script.fileName(), script.errorString())
                                   .toStdString());
    const QByteArray bytes = script.readAll();
    // Checked whole before the first message goes out, as velorn-cli does.
    std::string error;
    if (!WalkScript(
            std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
            [](TScriptAction&) { return true; }, error))
      throw std::runtime_error(error);
    text.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    ready = true;
  });
  if (!ready) return;
  Failures.clear();
  // Held by both callbacks below, so it outlives this function and lasts until the later of them
  // is destroyed.
  auto progress = std::make_shared<TScriptProgress>();
  Window.Submit(
      [text, progress](TLinkSide& link) {
        TConsoleActions& actions = link.Actions();
        // A watch waits between its polls on the link's thread; a Stop cuts the wait short.
        actions.WatchWait = [&link](std::chrono::steady_clock::time_point until) {
          link.WaitUntil(until);
        };
        // WatchWait refers to link, so it must not outlast this job. The destructor clears it on a
        // normal end and when an exception leaves the walk.
        struct TReset {
          TConsoleActions& Actions;
          ~TReset() { Actions.WatchWait = nullptr; }
        } reset{actions};
        std::string error;
        WalkScript(
            text,
            [&](TScriptAction& action) {
              {
                // Held just for the assignment, not while the action runs, so a long action does
                // not block a reader of the progress.
                std::lock_guard<std::mutex> lock(progress->Lock);
                progress->Where = action.Source;
              }
              link.SetContext(Capitalised(action.Source));
              TActionResult result;
              try {
                result = RunScriptAction(actions, action);
              } catch (const EStopRequested&) {
                throw;
              } catch (const EDeviceGone&) {
                throw;
              } catch (const std::exception& e) {
                result = TActionResult::Fail(e.what());
              }
              // velorn-cli counts anything but a full answer as a failure: an empty file too.
              if (const std::string failure = ActionFailure(action, result); !failure.empty()) {
                std::lock_guard<std::mutex> lock(progress->Lock);
                progress->Failures << QString::fromUtf8(failure);
              }
              return true;
            },
            error);
      },
      [this, progress](const TLinkDoor::TEnding& ending) {
        std::lock_guard<std::mutex> lock(progress->Lock);
        // Copied before ShowOutcome, which reads the member and not the shared record.
        Failures = progress->Failures;
        ShowOutcome(ending.End != TLinkDoor::TEnd::Done, progress->Where);
      });
}

void TScriptRun::ShowOutcome(bool stopped, const std::string& where) {
  QString text =
      stopped ? QString::fromUtf8(ConsoleTexts::ScriptStopped).arg(QString::fromStdString(where))
              : QString::fromUtf8(ConsoleTexts::ScriptDone);
  // The joined failures are filled in last, so a percent sign and digit inside one of them cannot
  // be taken for a placeholder.
  if (!Failures.isEmpty())
    text += QString::fromUtf8(ConsoleTexts::ScriptFailures)
                .arg(Failures.size())
                .arg(Failures.join(QStringLiteral("; ")));
  Window.statusBar()->showMessage(text);
}
