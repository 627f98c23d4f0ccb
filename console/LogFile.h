// The log saved as a text file.
#pragma once

#include <QByteArray>
#include <QStringList>

// Each line in UTF-8 followed by a line feed: what velorn-cli prints for the same log.
QByteArray LogFileText(const QStringList& lines);
