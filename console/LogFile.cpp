#include "LogFile.h"

#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdint>
#include <vector>

namespace {

// The replaced bytes of a block, by their place in it. A block is only ever added to at its end
// and is removed whole, so the places stay true.
struct THiddenBytes final : QTextBlockUserData {
  struct TByte {
    int Position;
    uint8_t Value;
  };
  std::vector<TByte> Bytes;
};

}  // namespace

QByteArray LogFileText(const QStringList& lines) {
  QByteArray text;
  for (const QString& line : lines) {
    text += line.toUtf8();
    text += '\n';
  }
  return text;
}

void KeepHiddenBytes(const QTextCursor& cursor, std::string_view written, std::string_view shown) {
  if (written == shown) return;
  QTextBlock block = cursor.block();
  auto* hidden = dynamic_cast<THiddenBytes*>(block.userData());
  if (hidden == nullptr) {
    hidden = new THiddenBytes;
    block.setUserData(hidden);  // the block owns it
  }
  const int lineStart = cursor.positionInBlock() - static_cast<int>(shown.size());
  for (size_t i = 0; i < written.size(); ++i)
    if (written[i] != shown[i])
      hidden->Bytes.push_back({lineStart + static_cast<int>(i), static_cast<uint8_t>(written[i])});
}

QStringList WrittenLogLines(const QTextDocument& document) {
  QStringList lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QString text = block.text();
    if (const auto* hidden = dynamic_cast<const THiddenBytes*>(block.userData()))
      for (const THiddenBytes::TByte& byte : hidden->Bytes) text[byte.Position] = QChar(byte.Value);
    lines << text.split(QChar::LineSeparator);
  }
  return lines;
}
