// Looking for a text in the log's document a slice at a time, so that a log of a million lines
// never holds the window up: the caller runs Step() from the event loop until it is done. The
// document may grow between steps (the log goes on); blocks are found again by number each step.
#pragma once

#include <QString>
#include <QTextDocument>

class TLogSearch {
 public:
  // Blocks of the log area hold 32 lines each, so a step reads some 32000 lines: a few
  // milliseconds, short enough that keys and repaints between steps are not held up.
  static constexpr int BlocksPerStep = 1000;

  enum class TKind { Idle, Next, Previous, Count };

  // Finds the first match after `from` (Next) or the last one that starts before it (Previous),
  // going round the end once. Case is ignored.
  void StartFind(const QTextDocument* document, const QString& text, int from, bool forward);
  // Counts every match in the document.
  void StartCount(const QTextDocument* document, const QString& text);
  // After the document changed from block `changed` on: counts again from there when nothing
  // before it changed since the count (the log only grows at its end), from the start otherwise.
  void ResumeCount(int changed);
  void Stop() { Kind = TKind::Idle; }

  // Reads up to BlocksPerStep blocks; true while there is more to read.
  bool Step();
  bool Busy() const { return Kind != TKind::Idle; }
  TKind Job() const { return Kind; }

  // After a find: the match's position in the document, -1 when there is none.
  int Found() const { return FoundAt; }
  // The find went past the end (or the start) to get there.
  bool Wrapped() const { return WentRound; }
  // After a count.
  int Count() const { return Matches; }

 private:
  bool StepFind();
  bool StepCount();

  const QTextDocument* Document = nullptr;
  QString Needle;
  TKind Kind = TKind::Idle;
  int Block = 0;       // the next block to read; after a count, the last block, still growing
  int StartBlock = 0;  // where the find began, to know when it has gone round
  int From = 0;        // the position the find began at
  int Visited = 0;     // blocks read so far by this find
  bool WentRound = false;
  int FoundAt = -1;
  int Matches = 0;
  int Settled = 0;  // matches in the blocks before Block, which a growing log leaves alone
};
