/*
 * Reads a document block by block for one job at a time, with Kind as the state: Idle means
 * finished, stopped or nothing to look for. StartFind or StartCount sets the job up, and Step
 * carries it on until it returns false. The place is kept as a block number between steps. Each
 * block's text is searched by itself, so a match never spans two blocks.
 */
#include "LogSearch.h"

#include <QTextBlock>

void TLogSearch::StartFind(const QTextDocument* document, const QString& text, int from,
                           bool forward) {
  Document = document;
  Needle = text;
  Kind = forward ? TKind::Next : TKind::Previous;
  From = from;
  StartBlock = Block = document->findBlock(std::max(0, from)).blockNumber();
  // A position outside the document has no block and gives -1, as when going back from one past
  // the end; the find then begins at the outermost block.
  if (Block < 0) StartBlock = Block = forward ? 0 : document->blockCount() - 1;
  Visited = 0;
  WentRound = false;
  FoundAt = -1;
  if (Needle.isEmpty()) Kind = TKind::Idle;
}

void TLogSearch::StartCount(const QTextDocument* document, const QString& text) {
  Document = document;
  Needle = text;
  Kind = TKind::Count;
  Block = 0;
  Matches = 0;
  Settled = 0;
  if (Needle.isEmpty()) Kind = TKind::Idle;
}

void TLogSearch::ResumeCount(int changed) {
  if (Document == nullptr || Needle.isEmpty()) return;
  // Block is the last one read after a full count. With 4, 3 and 2 matches in three blocks,
  // Settled is 7 and Block is 2: a change in block 2 rereads only that one, a change in block 1
  // starts over.
  if (changed < Block) {
    StartCount(Document, Needle);
    return;
  }
  if (Kind == TKind::Idle) Kind = TKind::Count;
}

bool TLogSearch::Step() {
  switch (Kind) {
    case TKind::Idle:
      return false;
    case TKind::Count:
      return StepCount();
    default:
      return StepFind();
  }
}

bool TLogSearch::StepCount() {
  QTextBlock block = Document->findBlockByNumber(Block);
  for (int n = 0; n < BlocksPerStep && block.isValid(); ++n, block = block.next()) {
    const auto found = static_cast<int>(block.text().count(Needle, Qt::CaseInsensitive));
    Matches = Settled + found;
    // The last block takes the log's next lines: it is read again when they come.
    if (!block.next().isValid()) {
      Kind = TKind::Idle;
      return false;
    }
    Settled = Matches;
    ++Block;
  }
  if (block.isValid()) return true;
  Kind = TKind::Idle;
  return false;
}

bool TLogSearch::StepFind() {
  const bool forward = Kind == TKind::Next;
  const int blocks = Document->blockCount();
  for (int n = 0; n < BlocksPerStep; ++n) {
    // The starting block is read twice: from the start position on, and after going round,
    // for the part before (or after) it.
    if (Visited > blocks) break;
    const QTextBlock block = Document->findBlockByNumber(Block);
    if (!block.isValid()) break;
    const QString text = block.text();
    const int start = block.position();
    int index = -1;
    if (forward) {
      // Turns the document position into one in the block, just after From: From 20 in a block
      // starting at 15 gives 6, which is position 21.
      const int first = Visited == 0 ? std::max(0, From - start + 1) : 0;
      index = first <= text.size() ? text.indexOf(Needle, first, Qt::CaseInsensitive) : -1;
      // On the second visit matches beyond From were already tried. One exactly at From is
      // accepted, so a sole match is found again.
      if (Visited == blocks && index >= 0 && start + index > From) index = -1;
    } else {
      // lastIndexOf looks for a match that starts at or before its `from`.
      const int last = Visited == 0 ? From - start - 1 : text.size();
      // A negative start would make lastIndexOf count from the end of the text, so it has to mean
      // no match here.
      index = last >= 0 ? text.lastIndexOf(Needle, last, Qt::CaseInsensitive) : -1;
      if (Visited == blocks && index >= 0 && start + index < From) index = -1;
    }
    if (index >= 0) {
      FoundAt = start + index;
      Kind = TKind::Idle;
      return false;
    }
    ++Visited;
    Block += forward ? 1 : -1;
    if (Block >= blocks || Block < 0) {
      Block = forward ? 0 : blocks - 1;
      WentRound = true;
    }
  }
  if (Visited <= blocks && Document->findBlockByNumber(Block).isValid()) return true;
  Kind = TKind::Idle;
  return false;
}
