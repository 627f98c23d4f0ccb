/*
 * Keeps sent messages in List, the newest at index 0, with Position as the place in it. A click on
 * the send button adds the line's text; the event filter turns Up and Down into Older and Newer,
 * which change the line through Show.
 */
#include "MessageHistory.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

// Slots run in the order they were connected, so one that clears the line on the same click must
// be connected after this object is made.
TMessageHistory::TMessageHistory(QLineEdit* line, QPushButton* send) : QObject(line), Line(line) {
  setObjectName(QStringLiteral("MessageHistory"));
  line->installEventFilter(this);
  // The text is taken when the button is pressed, which Return in the line does too.
  connect(send, &QPushButton::clicked, this, [this] { Add(Line->text()); });
}

// Sending ends the walk even when the message is blank and not kept.
void TMessageHistory::Add(const QString& message) {
  Position = -1;
  Draft.clear();
  if (message.trimmed().isEmpty()) return;
  if (List.isEmpty() || List.first() != message) List.prepend(message);
  while (List.size() > MaxEntries) List.removeLast();
}

void TMessageHistory::SetEntries(const QStringList& newestFirst) {
  List.clear();
  Position = -1;
  for (const QString& entry : newestFirst) {
    if (List.size() == MaxEntries) break;
    if (!entry.trimmed().isEmpty() && (List.isEmpty() || List.last() != entry)) List << entry;
  }
}

bool TMessageHistory::Older() {
  if (Position + 1 >= List.size()) return false;
  // Saved only on leaving the user's own line; later steps would overwrite it with an entry.
  if (Position < 0) Draft = Line->text();
  Show(Position + 1);
  return true;
}

bool TMessageHistory::Newer() {
  if (Position < 0) return false;
  Show(Position - 1);
  return true;
}

void TMessageHistory::Show(int index) {
  Position = index;
  Line->setText(index < 0 ? Draft : List.at(index));
}

bool TMessageHistory::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Line && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // On macOS the arrow keys carry the keypad modifier.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      // The keys are taken even at either end, where the line has no use for them.
      if (key->key() == Qt::Key_Up) {
        Older();
        return true;
      }
      if (key->key() == Qt::Key_Down) {
        Newer();
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}
