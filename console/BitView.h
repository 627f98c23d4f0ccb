// A body shown as hex and bits, eight bytes a line, with one field's bits lit and the bits of
// changed fields shaded. Read-only; the text is made once a body and the lighting is redone as
// extra selections, so choosing another field costs only its own lines.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <vector>

#include "Stream.h"

class TBitView final : public QPlainTextEdit {
 public:
  static constexpr int BytesPerLine = 8;

  explicit TBitView(QWidget* parent = nullptr);

  void SetBody(const TByteBuffer& body);
  // Lights [bit, bit + width) and scrolls to it; a width of 0 lights nothing.
  void Light(uint32_t bit, uint32_t width);
  // Shades these ranges (bit, width) as changed.
  void Shade(std::vector<std::pair<uint32_t, uint32_t>> ranges);

  // Where a bit stands in the text, for tests: the position of its character in the bits
  // column, and of its byte's first hex digit.
  int BitCharacter(uint32_t bit) const;
  int HexCharacter(uint32_t bit) const;
  // The range lit now, as given to Light.
  uint32_t LitBit() const { return LitFrom; }
  uint32_t LitWidth() const { return LitBits; }

 private:
  void Repaint();
  void AddRange(QList<QTextEdit::ExtraSelection>& selections, uint32_t bit, uint32_t width,
                const QTextCharFormat& format) const;

  size_t BodySize = 0;
  uint32_t LitFrom = 0;
  uint32_t LitBits = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Shaded;
};
