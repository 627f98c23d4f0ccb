// The log saved as a text file, and the careful write that saving files from the window uses.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Each line in UTF-8 followed by a line feed: what velorn-cli prints for the same log.
QByteArray LogFileText(const QStringList& lines);

// Writes the bytes to the file. A regular file is written beside its place and then renamed
// over it, so a failed write leaves what was there before; a device such as /dev/full is
// written in place. False with a reason a user can act on when it fails.
bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString& error);
