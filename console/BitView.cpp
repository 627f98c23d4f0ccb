/*
 * Shows a body as lines of offset, hex and bits, and marks ranges of bits with extra selections
 * that leave the text untouched. SetBody writes lines of fixed width, so BitCharacter and
 * HexCharacter find a bit by arithmetic alone; the column constants and the loop that writes the
 * text must change together. Light and Shade store their ranges and call Repaint, which rebuilds
 * every selection through AddRange. SetBody drops both kinds of range, so they are set after the
 * body.
 */
#include "BitView.h"

#include <QColor>
#include <QFontDatabase>
#include <QTextBlock>
#include <algorithm>

namespace {

// "0000  4A 00 12 03 00 00 00 00  01001010 00000000 ...": the offset, the hex, the bits.
constexpr int OffsetColumns = 6;
// Two digits and a space a byte, then one more space before the bits: 25 at eight bytes a line.
constexpr int HexColumns = TBitView::BytesPerLine * 3 + 1;
constexpr int BitsColumns = TBitView::BytesPerLine * 9;
constexpr int LineColumns = OffsetColumns + HexColumns + BitsColumns;  // with its line end

// A change list of a whole patch against another can be long; shading more than this many
// ranges would make every repaint slow for no one's benefit.
constexpr size_t MaxShaded = 1000;

}  // namespace

TBitView::TBitView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TBitView::SetBody(const TByteBuffer& body) {
  static const char digits[] = "0123456789ABCDEF";
  BodySize = body.size();
  QString text;
  text.reserve(static_cast<qsizetype>((body.size() / BytesPerLine + 1) * LineColumns));
  for (size_t start = 0; start < body.size(); start += BytesPerLine) {
    if (start != 0) text += QLatin1Char('\n');
    text += QStringLiteral("%1  ").arg(start, 4, 16, QLatin1Char('0')).toUpper();
    const size_t end = std::min(body.size(), start + BytesPerLine);
    for (size_t i = start; i < start + BytesPerLine; ++i) {
      if (i < end) {
        text += QLatin1Char(digits[body[i] >> 4]);
        text += QLatin1Char(digits[body[i] & 15]);
        text += QLatin1Char(' ');
      } else {
        // Pads a short last line so that its bits start in the same column as on the full lines.
        text += QStringLiteral("   ");
      }
    }
    text += QLatin1Char(' ');
    for (size_t i = start; i < end; ++i) {
      for (int b = 7; b >= 0; --b) text += QLatin1Char((body[i] >> b & 1) ? '1' : '0');
      if (i + 1 < end) text += QLatin1Char(' ');
    }
  }
  setPlainText(text);
  // The old ranges belong to the previous body and could point past the end of the new text.
  LitFrom = LitBits = 0;
  Shaded.clear();
  Repaint();
}

int TBitView::BitCharacter(uint32_t bit) const {
  const uint32_t byte = bit / 8;
  const int line = static_cast<int>(byte / BytesPerLine);
  const int column = OffsetColumns + HexColumns + static_cast<int>(byte % BytesPerLine) * 9 +
                     static_cast<int>(bit % 8);
  return line * LineColumns + column;
}

int TBitView::HexCharacter(uint32_t bit) const {
  const uint32_t byte = bit / 8;
  const int line = static_cast<int>(byte / BytesPerLine);
  return line * LineColumns + OffsetColumns + static_cast<int>(byte % BytesPerLine) * 3;
}

void TBitView::AddRange(QList<QTextEdit::ExtraSelection>& selections, uint32_t bit, uint32_t width,
                        const QTextCharFormat& format) const {
  // Summed in 64 bits so that bit + width cannot wrap, then cut at the end of the body; a range
  // that starts past the end adds nothing.
  const uint64_t end = std::min<uint64_t>(uint64_t{bit} + width, uint64_t{BodySize} * 8);
  for (uint64_t from = bit; from < end;) {
    // One run of bits a byte: the bit characters of a byte stand together.
    const uint64_t byteEnd = std::min<uint64_t>(end, (from / 8 + 1) * 8);
    QTextEdit::ExtraSelection bits;
    bits.format = format;
    bits.cursor = QTextCursor(document());
    bits.cursor.setPosition(BitCharacter(static_cast<uint32_t>(from)));
    // One past the last bit's own character. Asking for the position of bit byteEnd instead would
    // take in the space after the byte, or run past the text at its end.
    bits.cursor.setPosition(BitCharacter(static_cast<uint32_t>(byteEnd - 1)) + 1,
                            QTextCursor::KeepAnchor);
    selections.append(bits);
    QTextEdit::ExtraSelection hex;
    hex.format = format;
    hex.cursor = QTextCursor(document());
    hex.cursor.setPosition(HexCharacter(static_cast<uint32_t>(from)));
    // Both digits are marked even when the range covers only part of the byte.
    hex.cursor.setPosition(HexCharacter(static_cast<uint32_t>(from)) + 2, QTextCursor::KeepAnchor);
    selections.append(hex);
    from = byteEnd;
  }
}

void TBitView::Repaint() {
  QList<QTextEdit::ExtraSelection> selections;
  QTextCharFormat shade;
  shade.setBackground(QColor(255, 226, 160));
  for (size_t i = 0; i < Shaded.size() && i < MaxShaded; ++i)
    AddRange(selections, Shaded[i].first, Shaded[i].second, shade);
  if (LitBits != 0) {
    QTextCharFormat lit;
    lit.setBackground(palette().highlight());
    lit.setForeground(palette().highlightedText());
    // Added after the shades, so that the highlight shows where the two overlap.
    AddRange(selections, LitFrom, LitBits, lit);
  }
  setExtraSelections(selections);
}

void TBitView::Light(uint32_t bit, uint32_t width) {
  LitFrom = bit;
  // A start past the body counts as nothing lit, which removes the old highlight and keeps the
  // cursor from being sent outside the text.
  LitBits = uint64_t{bit} < uint64_t{BodySize} * 8 ? width : 0;
  Repaint();
  if (LitBits == 0) return;
  QTextCursor cursor(document());
  cursor.setPosition(BitCharacter(bit));
  setTextCursor(cursor);
  ensureCursorVisible();
}

void TBitView::Shade(std::vector<std::pair<uint32_t, uint32_t>> ranges) {
  // Replaces the earlier ranges, so an empty list removes the shading; the lit range stays.
  Shaded = std::move(ranges);
  Repaint();
}
