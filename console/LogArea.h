// The log area: a plain text area that holds a log that only ever grows, and the line list the
// window appends the link's log to.
#pragma once

#include <QPlainTextEdit>
#include <memory>
#include <string>

#include "Strings.h"

// The log's line list as the USB link sees it: every line is appended to the log area. Lines
// carry single-byte characters; bytes 0x80 to 0xFF show as Latin-1.
//
// The text area lays out and measures every change it is told of, which costs far more than the
// text itself. So a burst of lines goes into the document as one edit: the lines are in the
// document at once, and the text area hears of them, and the view follows the newest line, when
// the burst ends: at Flush, which the window calls when a handler returns, or when the event
// loop next runs, whichever comes first. Lines share blocks of the document, LinesPerBlock at a
// time, parted by line separators (U+2028): each block carries bookkeeping of a few hundred
// bytes, which would otherwise outweigh the line itself. Copying text gives plain line ends.
class TMemoLines final : public TStrings {
 public:
  explicit TMemoLines(QPlainTextEdit* memo);
  ~TMemoLines() override;
  TMemoLines(const TMemoLines&) = delete;
  TMemoLines& operator=(const TMemoLines&) = delete;

  void Add(const std::string& line) override;
  void Flush();

  static constexpr int LinesPerBlock = 32;

 private:
  struct TBurst;
  std::shared_ptr<TBurst> Burst;  // shared with the queued flush, which may outlive this adapter
};
// Makes a plain text area fit to hold a log that only ever grows: no undo history (it would
// keep a second copy of every line), no wrapping, both scroll bars.
void SetUpLogArea(QPlainTextEdit* memo);
