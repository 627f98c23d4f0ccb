#include "WindowSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QTextStream>
#include <map>
#include <ostream>

#include "MessageHistory.h"
#include "SafeFile.h"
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
bool LooksLikeSettings(const QByteArray& bytes) {
  if (bytes.contains('\0')) return false;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') ? !line.endsWith(']') : !line.contains('=')) return false;
  }
  return true;
}

// The largest settings or message file read: far more than the window ever writes.
constexpr qint64 MaxFileSize = 1 << 20;

// A file's bytes, read without waiting on anything that is not a regular file. Not there: true
// with nothing; false when it cannot be read.
bool ReadSmallFile(const QString& path, QByteArray& bytes) {
  bytes.clear();
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxFileSize;
  char buffer[65536];
  while (ok && bytes.size() <= MaxFileSize) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n > 0) bytes.append(buffer, n);
  }
  ::close(fd);
  return ok && bytes.size() <= MaxFileSize;
}

// A value as the settings format quotes it, so that Qt's reader gives back the same string:
// control and non-ASCII characters as \x escapes (a hex digit right after one escaped too).
QByteArray IniQuoted(const QString& text) {
  QByteArray quoted = "\"";
  bool afterHex = false;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    const bool hexDigit =
        (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (u == '"' || u == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(u);
      afterHex = false;
    } else if (u < 0x20 || u >= 0x7F || (afterHex && hexDigit)) {
      quoted += "\\x" + QByteArray::number(u, 16);
      afterHex = true;
    } else {
      quoted += static_cast<char>(u);
      afterHex = false;
    }
  }
  return quoted + '"';
}

// The settings as text in the format Qt's reader takes: "section/key" keys under [section].
QByteArray IniText(const QVariantMap& values) {
  std::map<QString, QByteArray> sections;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
    const QString section = slash < 0 ? QStringLiteral("General") : it.key().left(slash);
    const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
    const QVariant& value = it.value();
    const QByteArray text = value.typeId() == QMetaType::Bool
                                ? QByteArray(value.toBool() ? "true" : "false")
                            : value.typeId() == QMetaType::QByteArray
                                ? IniQuoted(QString::fromLatin1(value.toByteArray().toBase64()))
                                : IniQuoted(value.toString());
    sections[section] += key.toLatin1() + '=' + text + '\n';
  }
  QByteArray text;
  for (const auto& [section, lines] : sections)
    text += (text.isEmpty() ? "" : "\n") + ('[' + section.toLatin1() + "]\n") + lines;
  return text;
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
  QByteArray bytes;
  const bool readable = ReadSmallFile(file, bytes);
  if (!readable || !LooksLikeSettings(bytes)) {
    // What cannot be read, or is no settings file, may still be someone's: it is kept as it is,
    // and this run's settings go nowhere.
    Usable = false;
    Unusable =
        readable ? QStringLiteral("is not a settings file") : QStringLiteral("cannot be read");
    err << "velorn: " << QFile::encodeName(file).toStdString() << ": " << Unusable.toStdString()
        << "; it is kept as it is, and the window starts with its defaults\n";
    return;
  }
  if (bytes.isEmpty()) return;
  // Qt's reader, on a file it is never given the chance to write.
  const QSettings read(file, QSettings::IniFormat);
  for (const QString& key : read.allKeys()) Values.insert(key, read.value(key));
  // The geometry is kept as text; one written as bytes is taken as it is.
  const QVariant geometry = Values.value(GeometryKey);
  if (geometry.typeId() == QMetaType::QString)
    Values.insert(GeometryKey, QByteArray::fromBase64(geometry.toString().toLatin1()));
}

TWindowSettings::~TWindowSettings() = default;

void TWindowSettings::Tell(const QString& why) {
  if (Told || Window == nullptr) return;
  Told = true;
  Window->statusBar()->showMessage(why);
}

void TWindowSettings::Write() {
  if (!Usable) return;
  const QString path = ConfigFile();
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray text = IniText(Values);
  const TSaveResult saved = SaveFileSafely(QFile::encodeName(path).toStdString(),
                                           std::string_view(text.constData(), text.size()), true);
  if (!saved.Saved)
    Tell(QStringLiteral("Settings are not kept: ") + QString::fromStdString(saved.Message));
}

void TWindowSettings::WriteMessages(const QStringList& entries) {
  const QString path = HistoryFile();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray text;
  for (const QString& entry : entries) text += entry.toUtf8() + '\n';
  const TSaveResult saved = SaveFileSafely(QFile::encodeName(path).toStdString(),
                                           std::string_view(text.constData(), text.size()), true);
  if (!saved.Saved)
    Tell(QStringLiteral("Messages are not kept: ") + QString::fromStdString(saved.Message));
}

QString TWindowSettings::Folder(const QString& dialog) const {
  const QString folder = Values.value(FolderGroup + dialog).toString();
  return QFileInfo(folder).isDir() ? folder : QString();
}

void TWindowSettings::SetFolder(const QString& dialog, const QString& folder) {
  if (folder.isEmpty()) return;
  Values.insert(FolderGroup + dialog, folder);
  Write();
}

void TWindowSettings::Attach(TfrmG2USBInterface& window) {
  Window = &window;
  if (!Usable)
    Tell(QStringLiteral("Settings are not kept: ") + ConfigFile() + QStringLiteral(" ") + Unusable +
         QStringLiteral(", and is left as it is."));
  const QByteArray geometry = Values.value(GeometryKey).toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);

  if (QObject* toggle = WatchToggle(window); toggle && Values.contains(WatchKey))
    toggle->setProperty("checked", Values.value(WatchKey).toBool());

  if (auto* history = window.findChild<TMessageHistory*>()) {
    QByteArray bytes;
    QStringList newestFirst;
    if (ReadSmallFile(HistoryFile(), bytes)) {
      QTextStream in(bytes);
      while (!in.atEnd()) newestFirst << in.readLine();
    }
    history->SetEntries(newestFirst);
  }
  // Folders that cannot be written are named now, not found out when the window closes.
  for (const QString& file : {ConfigFile(), HistoryFile()}) {
    QString folder = QFileInfo(file).absolutePath();
    while (!QFileInfo::exists(folder) && folder != QStringLiteral("/"))
      folder = QFileInfo(folder).absolutePath();
    const QFileInfo info(folder);
    if (!info.isDir() || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
      Tell(QStringLiteral("Settings are not kept: the folder ") + folder +
           QStringLiteral(" cannot be written."));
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
  Values.insert(GeometryKey, Window->saveGeometry());
  if (QObject* toggle = WatchToggle(*Window))
    Values.insert(WatchKey, toggle->property("checked").toBool());
  Write();
  if (auto* history = Window->findChild<TMessageHistory*>()) WriteMessages(history->Entries());
}
