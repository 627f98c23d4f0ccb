// Edit → Find: a bar under the log with a text to look for. F3 and Shift+F3 go to the next and
// the previous match, going round the log's end; the matches in view are highlighted, the one
// found in orange; the count follows the log as it grows; Esc closes the bar. The search runs in
// slices from the event loop, so a log of any length keeps the window answering.
#pragma once

#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "LogSearch.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;

class TLogFindBar final : public QWidget {
  Q_OBJECT

 public:
  // Where the bar lives: under the log area, its items in the Edit menu.
  struct TPlace {
    QPlainTextEdit* Log;  // the bar goes under it, in its parent
    QWidget* Window;      // owns the items, so that F3 works wherever the focus is
    QMenu* Edit;          // the items go before Before; null leaves them out of the menus
    QAction* Before;
    std::function<void()> LayOutWindow;  // gives the log its full height, then calls LayOut
  };
  explicit TLogFindBar(const TPlace& place);

  // Takes the bar's height from the bottom of the log area, just laid out by the window.
  void LayOut();

  void Open();   // shows the bar, the search text selected
  void Close();  // hides it, the highlights gone, the log focused
  void FindNext();
  void FindPrevious();

  // A find or a count is still reading the log.
  bool Searching() const { return Search.Busy() || Counter.Busy(); }
  QString StatusText() const;

  QLineEdit* eFind;
  QToolButton* bFindPrevious;
  QToolButton* bFindNext;
  QToolButton* bFindClose;
  QLabel* lFindStatus;
  QAction* miFind;
  QAction* miFindNext;
  QAction* miFindPrevious;

 private:
  void Find(bool forward, bool includeCurrent);
  void RunSteps();
  void ShowFound();
  void Highlight();
  void TextEdited();
  void LogChanged(int position);

  QPlainTextEdit* Memo;
  std::function<void()> LayOutWindow;
  TLogSearch Search;
  TLogSearch Counter;
  QTimer Stepper;
  QPalette MemoPalette;  // the log's own, while the bar lends it the found match's colour
  int Current = -1;      // the match selected last, -1 for none
  int CountedRevision = -1;
  bool NotFound = false;
  bool Wrapped = false;
};
