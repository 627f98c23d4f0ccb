// The messages sent from the message line, walked with Up and Down as in a shell: newest first,
// no two alike in a row, a bounded number. The line being typed is kept while walking and comes
// back after the newest entry.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLineEdit;
class QPushButton;

class TMessageHistory final : public QObject {
  Q_OBJECT

 public:
  static constexpr int MaxEntries = 200;

  // Watches the line's keys and records its text each time the button sends it.
  TMessageHistory(QLineEdit* line, QPushButton* send);

  void Add(const QString& message);
  // Newest first.
  const QStringList& Entries() const { return List; }
  void SetEntries(const QStringList& newestFirst);

  // Up (older) and Down (newer); false when there is nothing further that way.
  bool Older();
  bool Newer();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show(int index);

  QLineEdit* Line;
  QStringList List;
  int Position = -1;  // the entry shown; -1 while the user's own line is shown
  QString Draft;      // the user's own line, while an entry is shown
};
