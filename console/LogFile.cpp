#include "LogFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QByteArray LogFileText(const QStringList& lines) {
  QByteArray text;
  for (const QString& line : lines) {
    text += line.toUtf8();
    text += '\n';
  }
  return text;
}

namespace {

// The system's own words for the failure, which name the cause (permission, full disk).
QString Reason(const QFileDevice& file) {
  return file.errorString().isEmpty() ? QStringLiteral("unknown error") : file.errorString();
}

bool WriteInPlace(const QString& path, const QByteArray& bytes, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
    error = Reason(file);
    return false;
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    error = Reason(file);
    return false;
  }
  return true;
}

}  // namespace

bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString& error) {
  const QFileInfo info(path);
  // Renaming over a device node would replace the device with a file.
  if (info.exists() && !info.isFile() && !info.isDir()) return WriteInPlace(path, bytes, error);
  if (info.isDir()) {
    error = QStringLiteral("it is a folder");
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    error = Reason(file);
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = Reason(file);
    return false;
  }
  return true;
}
