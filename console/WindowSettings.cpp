#include "WindowSettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <ostream>

#include "MessageHistory.h"
#include "UnitVelorn.h"
#include "WindowMenus.h"

namespace {

// $name when set to an absolute path, else the fallback under the home folder.
QString XdgFolder(const char* name, const char* fallback) {
  const QString value = qEnvironmentVariable(name);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
  return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

const QString GeometryKey = QStringLiteral("window/geometry");
const QString WatchKey = QStringLiteral("window/watch");
const QString FolderGroup = QStringLiteral("folders/");

// The dialogs whose folder is kept, by the caption the window gives them.
QString SaveDialogKey(const QString& caption) {
  return caption == QLatin1String("Save log") ? QStringLiteral("saveLog") : QStringLiteral("save");
}

QString FolderOf(const std::string& path) {
  return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absolutePath();
}

// The Watch toggle, in whichever form the window has it.
QObject* WatchToggle(TfrmG2USBInterface& window) {
  for (const char* name : {"miWatch", "cbWatch", "bWatch"}) {
    if (auto* action = window.findChild<QAction*>(QString::fromLatin1(name)))
      if (action->isCheckable()) return action;
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name)))
      if (button->isCheckable()) return button;
  }
  return nullptr;
}

// Qt's reader takes nearly anything as settings; a file it did not write is caught here: every
// line a section, a key and its value, a comment or blank, and no NUL bytes.
bool LooksLikeSettings(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // not there: nothing to judge
  const QByteArray bytes = file.readAll();
  if (bytes.contains('\0')) return false;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') ? !line.endsWith(']') : !line.contains('=')) return false;
  }
  return true;
}

}  // namespace

QString TWindowSettings::ConfigFile() {
  return XdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/velorn/velorn.conf");
}

QString TWindowSettings::HistoryFile() {
  return XdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/velorn/messages");
}

TWindowSettings::TWindowSettings(std::ostream& err) {
  const QString file = ConfigFile();
  Settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
  const QFileInfo info(file);
  const bool unreadable = info.exists() && (!info.isFile() || !info.isReadable());
  if (unreadable || Settings->status() != QSettings::NoError || !LooksLikeSettings(file)) {
    err << "velorn: " << QFile::encodeName(file).toStdString()
        << (unreadable || Settings->status() == QSettings::AccessError
                ? ": cannot be read; the window starts with its defaults\n"
                : ": is not a settings file; the window starts with its defaults\n");
    // What was read of a damaged file is not trusted; it is replaced when the window closes,
    // unless it cannot be read at all, in which case it is left alone.
    Settings->clear();
    Usable = !unreadable && Settings->status() != QSettings::AccessError;
  }
}

TWindowSettings::~TWindowSettings() = default;

QString TWindowSettings::Folder(const QString& dialog) const {
  const QString folder = Settings->value(FolderGroup + dialog).toString();
  return QFileInfo(folder).isDir() ? folder : QString();
}

void TWindowSettings::SetFolder(const QString& dialog, const QString& folder) {
  if (folder.isEmpty()) return;
  Settings->setValue(FolderGroup + dialog, folder);
  if (Usable) Settings->sync();
}

void TWindowSettings::Attach(TfrmG2USBInterface& window) {
  Window = &window;
  const QByteArray geometry = Settings->value(GeometryKey).toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);

  if (QObject* toggle = WatchToggle(window); toggle && Settings->contains(WatchKey))
    toggle->setProperty("checked", Settings->value(WatchKey).toBool());

  if (auto* history = window.findChild<TMessageHistory*>()) {
    QFile file(HistoryFile());
    QStringList newestFirst;
    if (file.open(QIODevice::ReadOnly)) {
      QTextStream in(&file);
      while (!in.atEnd()) newestFirst << in.readLine();
    }
    history->SetEntries(newestFirst);
  }

  // The dialogs open in the folder used last, and the folder chosen is kept at once.
  window.UploadFolder = Folder(QStringLiteral("upload"));
  TWindowMenus& menus = *window.Menus;
  menus.BackupFolder = Folder(QStringLiteral("backup"));
  auto chooseUpload = window.ChooseUploadFile;
  window.ChooseUploadFile = [this, chooseUpload] {
    std::string path = chooseUpload();
    if (!path.empty()) SetFolder(QStringLiteral("upload"), FolderOf(path));
    return path;
  };
  auto chooseSave = menus.ChooseSaveFile;
  menus.ChooseSaveFile = [this, chooseSave](const QString& caption, const QString& name) {
    const QString key = SaveDialogKey(caption);
    const QString folder = Folder(key);
    std::string path = chooseSave(caption, folder.isEmpty() ? name : QDir(folder).filePath(name));
    if (!path.empty()) SetFolder(key, FolderOf(path));
    return path;
  };
  auto chooseFolder = menus.ChooseFolder;
  menus.ChooseFolder = [this, &menus, chooseFolder](const QString& caption) {
    std::string folder = chooseFolder(caption);
    if (!folder.empty()) {
      const QString chosen = QFile::decodeName(QByteArray::fromStdString(folder));
      SetFolder(QStringLiteral("backup"), QFileInfo(chosen).absoluteFilePath());
      menus.BackupFolder = chosen;
    }
    return folder;
  };
}

void TWindowSettings::Save() {
  if (Window == nullptr) return;
  Settings->setValue(GeometryKey, Window->saveGeometry());
  if (QObject* toggle = WatchToggle(*Window))
    Settings->setValue(WatchKey, toggle->property("checked").toBool());
  if (Usable) Settings->sync();

  if (auto* history = Window->findChild<TMessageHistory*>()) {
    const QString path = HistoryFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      QTextStream out(&file);
      for (const QString& entry : history->Entries()) out << entry << '\n';
      out.flush();
      file.commit();
    }
  }
}
