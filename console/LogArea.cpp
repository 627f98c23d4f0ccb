#include "LogArea.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ConsoleWidgets.h"
#include "LogFile.h"
#include "TerminalText.h"

using ConsoleWidgets::RequestedFont;

// ---- TMemoLines ----

struct TMemoLines::TBurst {
  QPointer<QPlainTextEdit> Memo;
  QTextCursor Cursor;  // holds the open edit while a burst runs
  bool Open = false;
  int64_t LinesAdded = 0;
  int LinesInLastBlock = 0;
  int FirstBlockOfBurst = 0;

  void Close() {
    if (!Open) return;
    Open = false;
    Cursor.endEditBlock();
    if (Memo.isNull()) return;
    // The text area counts a block it has not laid out as one line; tell it how many lines the
    // new blocks hold, so that the scroll bar spans the whole log.
    QTextDocument* document = Memo->document();
    for (QTextBlock block = document->findBlockByNumber(FirstBlockOfBurst); block.isValid();
         block = block.next()) {
      if (block.layout()->lineCount() > 0) continue;
      block.setLineCount(static_cast<int>(block.text().count(QChar::LineSeparator)) + 1);
    }
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    // The log follows its newest line, from its first column.
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    Memo->horizontalScrollBar()->setValue(0);
  }
};

TMemoLines::TMemoLines(QPlainTextEdit* memo) : Burst(std::make_shared<TBurst>()) {
  Burst->Memo = memo;
}

TMemoLines::~TMemoLines() { Flush(); }

void TMemoLines::Add(const std::string& line) {
  TBurst& burst = *Burst;
  if (burst.Memo.isNull()) return;
  QTextDocument* document = burst.Memo->document();
  if (!burst.Open) {
    burst.Cursor = QTextCursor(document);
    burst.Cursor.beginEditBlock();
    burst.Open = true;
    burst.FirstBlockOfBurst = document->blockCount() - 1;
    QMetaObject::invokeMethod(
        burst.Memo, [burst = Burst] { burst->Close(); }, Qt::QueuedConnection);
  }
  burst.Cursor.movePosition(QTextCursor::End);
  QString text;
  text.reserve(static_cast<qsizetype>(line.size()) + 1);
  // An empty document already has its one empty block: the first line goes into it. Counting
  // our own lines keeps empty first lines apart, which the text edit's append would merge.
  if (burst.LinesAdded == 0 && document->isEmpty()) {
    burst.LinesInLastBlock = 1;
  } else if (burst.LinesInLastBlock >= LinesPerBlock) {
    burst.Cursor.insertBlock();
    burst.LinesInLastBlock = 1;
  } else {
    // A block costs some hundred bytes of bookkeeping; a line break inside one costs a character.
    text += QChar(QChar::LineSeparator);
    ++burst.LinesInLastBlock;
  }
  const std::string shown = ShownLogLine(line);
  text += QLatin1StringView(shown.data(), static_cast<qsizetype>(shown.size()));
  burst.Cursor.insertText(text);
  KeepHiddenBytes(burst.Cursor, line, shown);
  ++burst.LinesAdded;
}

void TMemoLines::Flush() { Burst->Close(); }

void SetUpLogArea(QPlainTextEdit* memo) {
  memo->setUndoRedoEnabled(false);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font = RequestedFont("Courier New", 13, QFont::TypeWriter);
  font.setFixedPitch(true);
  memo->setFont(font);
}
