#include "ScriptRun.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QStatusBar>
#include <exception>
#include <stdexcept>

#include "ConsoleTexts.h"
#include "FileFilters.h"
#include "LinkWorker.h"
#include "LiveRun.h"
#include "ScriptLanguage.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

namespace {

// "script line 3" as the status bar starts with it.
QString Capitalised(const std::string& text) {
  QString shown = QString::fromStdString(text);
  if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
  return shown;
}

}  // namespace

TScriptRun::TScriptRun(TfrmG2USBInterface& window) : QObject(&window), Window(window) {
  miRunScript = new QAction(QString::fromUtf8(ConsoleTexts::RunScriptCaption), this);
  miRunScript->setObjectName(QStringLiteral("miRunScript"));
  miRunScript->setStatusTip(QString::fromUtf8(ConsoleTexts::RunScriptHint));
  if (auto* file = qobject_cast<QMenu*>(Window.Menus->miBackUpAllSlots->parent())) {
    const QList<QAction*> items = file->actions();
    const qsizetype backup = items.indexOf(Window.Menus->miBackUpAllSlots);
    file->insertAction(backup + 1 < items.size() ? items[backup + 1] : nullptr, miRunScript);
  }
  ChooseScript = [this] {
    return QFile::encodeName(QFileDialog::getOpenFileName(&Window, QStringLiteral("Run script"), {},
                                                          QString::fromUtf8(FileFilters::Script)))
        .toStdString();
  };
  connect(miRunScript, &QAction::triggered, this, [this] {
    const std::string file = ChooseScript ? ChooseScript() : std::string();
    if (!file.empty()) Run(file);
  });
}

void TScriptRun::Run(const std::string& file) {
  Window.RunHandler([this, &file] {
    Failures.clear();
    QFile script(QFile::decodeName(QByteArray::fromStdString(file)));
    if (!script.open(QIODevice::ReadOnly))
      throw std::runtime_error(QString::fromUtf8(ConsoleTexts::CannotReadScript)
                                   .arg(script.fileName(), script.errorString())
                                   .toStdString());
    const QByteArray bytes = script.readAll();
    const std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Checked whole before the first message goes out, as velorn-cli does.
    std::string error;
    if (!WalkScript(
            text, [](TCliAction&) { return true; }, error))
      throw std::runtime_error(error);
    RunLines(text);
  });
}

void TScriptRun::RunLines(const std::string& text) {
  if (!Window.Actions) return;
  Window.Actions->WatchWait = [this](std::chrono::steady_clock::time_point until) {
    Window.Live->Pause(
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
  };
  std::string where;
  try {
    std::string error;
    WalkScript(
        text,
        [&](TCliAction& action) {
          where = action.Source;
          Window.Live->SetContext(Capitalised(where));
          TActionResult result;
          try {
            result = action.Entry->Run(*Window.Actions, action);
          } catch (const EStopRequested&) {
            throw;
          } catch (const std::exception& e) {
            result = TActionResult::Fail(e.what());
          }
          // velorn-cli counts anything but a full answer as a failure: an empty file too.
          if (const std::string failure = ActionFailure(action, result); !failure.empty())
            Failures << QString::fromUtf8(failure);
          Window.LogLines->Flush();
          return true;
        },
        error);
  } catch (const EStopRequested&) {
    ShowOutcome(true, where);
    throw;  // the window logs the Stop as for any action
  }
  ShowOutcome(false, where);
}

void TScriptRun::ShowOutcome(bool stopped, const std::string& where) {
  QString text =
      stopped ? QString::fromUtf8(ConsoleTexts::ScriptStopped).arg(QString::fromStdString(where))
              : QString::fromUtf8(ConsoleTexts::ScriptDone);
  if (!Failures.isEmpty())
    text += QString::fromUtf8(ConsoleTexts::ScriptFailures)
                .arg(Failures.size())
                .arg(Failures.join(QStringLiteral("; ")));
  Window.statusBar()->showMessage(text);
}
