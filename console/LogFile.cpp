#include "LogFile.h"

QByteArray LogFileText(const QStringList& lines) {
  QByteArray text;
  for (const QString& line : lines) {
    text += line.toUtf8();
    text += '\n';
  }
  return text;
}
