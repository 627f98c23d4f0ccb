// The log saved as a text file, and the bytes the log area cannot show that it needs for it.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <string_view>

class QTextCursor;
class QTextDocument;

// Each line in UTF-8 followed by a line feed: what velorn-cli prints for the same log.
QByteArray LogFileText(const QStringList& lines);

// The log area shows controls and the C1 range as '.', which a saved log must not keep. A line
// whose shown form differs from what the link wrote leaves its replaced bytes with the document
// block it goes into; `cursor` stands where the shown line was just inserted, at its end.
// Costs nothing for a line shown as it is.
void KeepHiddenBytes(const QTextCursor& cursor, std::string_view written, std::string_view shown);

// The document's lines as the link wrote them: blocks are parted by line separators, and the
// bytes kept above are put back in place of their dots.
QStringList WrittenLogLines(const QTextDocument& document);
