/*
 * Runs two TLogSearch jobs over the log's document: Search looks for the match to go to, Counter
 * takes the total. Typing, the menu items and the buttons lead to Find, which starts the jobs and
 * hands over to RunSteps; the Stepper timer then calls RunSteps again until both are idle. A match
 * found becomes the log's selection, and the next find takes its starting position from that
 * selection. CountedRevision holds the document revision the count belongs to, or -1 when there is
 * no count to show. Open and Close change the visibility first and then call LayOutWindow, since
 * LayOut looks at it.
 */
#include "LogFindBar.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>

namespace {

QColor MatchColour() { return QColor(255, 236, 140); }
QColor CurrentColour() { return QColor(255, 160, 60); }

}  // namespace

// The bar is a sibling of the log, so LayOut can place both in the same coordinates.
TLogFindBar::TLogFindBar(const TPlace& place)
    : QWidget(place.Log->parentWidget()), Memo(place.Log), LayOutWindow(place.LayOutWindow) {
  setObjectName(QStringLiteral("FindBar"));
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  auto* label = new QLabel(QStringLiteral("Find:"), this);
  eFind = new QLineEdit(this);
  eFind->setObjectName(QStringLiteral("eFind"));
  eFind->setClearButtonEnabled(true);
  label->setBuddy(eFind);
  auto button = [this](const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
  };
  bFindPrevious = button("bFindPrevious", QStringLiteral("Previous"),
                         QStringLiteral("The previous match (Shift+F3)"));
  bFindNext = button("bFindNext", QStringLiteral("Next"), QStringLiteral("The next match (F3)"));
  bFindClose = button("bFindClose", QStringLiteral("×"), QStringLiteral("Close the bar (Esc)"));
  lFindStatus = new QLabel(this);
  lFindStatus->setObjectName(QStringLiteral("lFindStatus"));
  layout->addWidget(label);
  layout->addWidget(eFind, 1);
  layout->addWidget(bFindPrevious);
  layout->addWidget(bFindNext);
  layout->addWidget(lFindStatus, 1);
  layout->addWidget(bFindClose);
  hide();

  // The items sit in the Edit menu after Select All; F3 and Shift+F3 work wherever the focus is.
  miFind = new QAction(QStringLiteral("&Find…"), place.Window);
  miFind->setObjectName(QStringLiteral("miFind"));
  miFind->setShortcut(QKeySequence::Find);
  miFindNext = new QAction(QStringLiteral("Find &next"), place.Window);
  miFindNext->setObjectName(QStringLiteral("miFindNext"));
  miFindNext->setShortcut(QKeySequence(Qt::Key_F3));
  miFindPrevious = new QAction(QStringLiteral("Find &previous"), place.Window);
  miFindPrevious->setObjectName(QStringLiteral("miFindPrevious"));
  miFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  if (place.Edit != nullptr) {
    // Each item goes directly before the same action, so they end up in the order they are
    // inserted, the separator last.
    place.Edit->insertAction(place.Before, miFind);
    place.Edit->insertAction(place.Before, miFindNext);
    place.Edit->insertAction(place.Before, miFindPrevious);
    place.Edit->insertSeparator(place.Before);
  } else {
    // A shortcut works only for an action that belongs to some widget, so without a menu the
    // window itself takes them.
    place.Window->addAction(miFind);
    place.Window->addAction(miFindNext);
    place.Window->addAction(miFindPrevious);
  }
  connect(miFind, &QAction::triggered, this, &TLogFindBar::Open);
  connect(miFindNext, &QAction::triggered, this, &TLogFindBar::FindNext);
  connect(miFindPrevious, &QAction::triggered, this, &TLogFindBar::FindPrevious);
  connect(bFindNext, &QToolButton::clicked, this, &TLogFindBar::FindNext);
  connect(bFindPrevious, &QToolButton::clicked, this, &TLogFindBar::FindPrevious);
  connect(bFindClose, &QToolButton::clicked, this, &TLogFindBar::Close);
  connect(eFind, &QLineEdit::textEdited, this, &TLogFindBar::TextEdited);
  // returnPressed does not say which modifiers were held, so the application is asked for Shift.
  connect(eFind, &QLineEdit::returnPressed, this, [this] {
    if (QApplication::keyboardModifiers() & Qt::ShiftModifier)
      FindPrevious();
    else
      FindNext();
  });
  // Esc is the window's one shortcut, which closes the bar when it is open (LiveRun.h).

  Stepper.setInterval(0);
  // At interval 0 the timer fires once per pass of the event loop, so keys and repaints get their
  // turn between two slices.
  connect(&Stepper, &QTimer::timeout, this, &TLogFindBar::RunSteps);
  // Only the matches in view are marked, so scrolling has to mark them anew.
  connect(Memo->verticalScrollBar(), &QScrollBar::valueChanged, this, &TLogFindBar::Highlight);
  connect(Memo->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TLogFindBar::Highlight);
  connect(Memo->document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int) { LogChanged(position); });
}

// Takes the height from the log's present geometry, so the window must have laid the log out at
// full height before each call; a second call on its own would shrink the log again.
void TLogFindBar::LayOut() {
  if (!isVisible()) return;
  const int height = sizeHint().height();
  QRect log = Memo->geometry();
  // The log area was just given its full height by the window.
  log.setHeight(std::max(0, log.height() - height));
  Memo->setGeometry(log);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: a log at 100 with height
  // 300 and a bar of 30 leave the log rows 100 to 369 and start the bar at 370.
  setGeometry(log.left(), log.bottom() + 1, log.width(), height);
  Highlight();
}

// The palette is saved only when the bar was hidden. Saving it again while open would store the
// lent orange as the log's own.
void TLogFindBar::Open() {
  if (!isVisible()) {
    // The match found is the log's selection, which is drawn over the highlights: it takes
    // their orange while the bar is open.
    MemoPalette = Memo->palette();
    QPalette found = MemoPalette;
    // Both groups are set so that the match keeps its colour when the window is not the active
    // one.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      found.setColor(group, QPalette::Highlight, CurrentColour());
      found.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    Memo->setPalette(found);
    show();
    raise();
    LayOutWindow();
  }
  eFind->setFocus(Qt::ShortcutFocusReason);
  eFind->selectAll();
}

// Returning early when hidden also keeps MemoPalette off the log before Open has ever filled it.
// The bar is hidden before LayOutWindow, so that LayOut leaves the log its full height.
void TLogFindBar::Close() {
  if (!isVisible()) return;
  Search.Stop();
  Counter.Stop();
  Stepper.stop();
  hide();
  LayOutWindow();
  Memo->setPalette(MemoPalette);
  Memo->setExtraSelections({});
  Memo->setFocus(Qt::OtherFocusReason);
}

// With the bar closed but a text left in it, this opens the bar and searches at once; with no text
// it only opens the bar and waits for one.
void TLogFindBar::FindNext() {
  if (!isVisible() || eFind->text().isEmpty()) {
    Open();
    if (eFind->text().isEmpty()) return;
  }
  Find(true, false);
}

void TLogFindBar::FindPrevious() {
  if (!isVisible() || eFind->text().isEmpty()) {
    Open();
    if (eFind->text().isEmpty()) return;
  }
  Find(false, false);
}

void TLogFindBar::TextEdited() {
  // Typing looks again from the match shown, which may still fit the longer text.
  Counter.Stop();
  // The old count was for another text, so -1 makes Find start a new one even though the log is
  // the same.
  CountedRevision = -1;
  Find(true, true);
}

void TLogFindBar::LogChanged(int position) {
  // The count follows the log while the bar shows one. The log grows at its end, so only what
  // came is read; a change further back (the log cleared) has it read again whole.
  if (!isVisible() || eFind->text().isEmpty() || CountedRevision < 0) return;
  Counter.ResumeCount(Memo->document()->findBlock(position).blockNumber());
  // Marks the count as belonging to this revision, so that Find does not start it over while the
  // log stays as it is.
  CountedRevision = Memo->document()->revision();
  Stepper.start();
}

// StartFind leaves out the position it is given, in both directions. With a match selected at 20,
// next looks from 21 on and previous from 19 back; includeCurrent passes 19, so that 20 itself is
// tried first.
void TLogFindBar::Find(bool forward, bool includeCurrent) {
  const QTextCursor cursor = Memo->textCursor();
  int from = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
  if (includeCurrent) from -= 1;
  // Without a selection nothing has been found at the cursor yet, so a match that starts right
  // there counts as a previous one.
  if (!forward && !cursor.hasSelection()) from += 1;
  Search.StartFind(Memo->document(), eFind->text(), from, forward);
  // The count is taken again once the log has changed.
  const int revision = Memo->document()->revision();
  if (!eFind->text().isEmpty() && CountedRevision != revision) {
    Counter.StartCount(Memo->document(), eFind->text());
    CountedRevision = revision;
  }
  NotFound = false;
  if (eFind->text().isEmpty()) {
    Current = -1;
    Counter.Stop();
    Highlight();
  }
  // The first slice runs at once, so a short log shows its result without waiting for the timer.
  RunSteps();
}

void TLogFindBar::RunSteps() {
  // A find goes first: it is what the user waits for.
  if (Search.Busy()) {
    // Step returns false once the find is over, with or without a match, so ShowFound runs once
    // for each find that is read to its end.
    if (!Search.Step()) ShowFound();
  } else if (Counter.Busy()) {
    Counter.Step();
  }
  if (Searching())
    Stepper.start();
  else
    Stepper.stop();
  lFindStatus->setText(StatusText());
}

void TLogFindBar::ShowFound() {
  Wrapped = Search.Wrapped();
  Current = Search.Found();
  NotFound = Current < 0;
  if (Current >= 0) {
    // The anchor goes to the start of the match and the cursor to its end, so selectionStart()
    // gives Find the match's position next time. When nothing is found the selection stays where
    // it was.
    QTextCursor cursor(Memo->document());
    cursor.setPosition(Current);
    cursor.setPosition(Current + static_cast<int>(eFind->text().size()), QTextCursor::KeepAnchor);
    Memo->setTextCursor(cursor);
    Memo->ensureCursorVisible();
  }
  Highlight();
}

// The count is left out until it is complete, so after going round the text may first be only the
// second part, and later "3 matches, went round the end of the log".
QString TLogFindBar::StatusText() const {
  if (eFind->text().isEmpty()) return {};
  if (Search.Busy()) return QStringLiteral("Searching…");
  if (NotFound) return QStringLiteral("Not found");
  QString text;
  if (!Counter.Busy() && CountedRevision >= 0)
    text = Counter.Count() == 1 ? QStringLiteral("1 match")
                                : QStringLiteral("%1 matches").arg(Counter.Count());
  if (Wrapped)
    text += (text.isEmpty() ? QString() : QStringLiteral(", ")) +
            QStringLiteral("went round the end of the log");
  return text;
}

void TLogFindBar::Highlight() {
  const QString needle = eFind->text();
  if (!isVisible() || needle.isEmpty()) {
    Memo->setExtraSelections({});
    return;
  }
  // Only the blocks in view: a long log may hold a match on every line.
  const QTextBlock first = Memo->cursorForPosition(QPoint(0, 0)).block();
  const QTextBlock last =
      Memo->cursorForPosition(QPoint(0, Memo->viewport()->height() - 1)).block();
  QList<QTextEdit::ExtraSelection> selections;
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    const QString text = block.text();
    // Going on from i + 1 marks overlapping matches too, as the count does: "aa" in "aaaa" gives
    // three.
    for (int i = text.indexOf(needle, 0, Qt::CaseInsensitive); i >= 0;
         i = text.indexOf(needle, i + 1, Qt::CaseInsensitive)) {
      QTextEdit::ExtraSelection selection;
      selection.cursor = QTextCursor(Memo->document());
      selection.cursor.setPosition(block.position() + i);
      selection.cursor.setPosition(block.position() + i + static_cast<int>(needle.size()),
                                   QTextCursor::KeepAnchor);
      // Current is a position in the document while i is one in the block, so the block's start is
      // added before comparing.
      const bool current = block.position() + i == Current;
      selection.format.setBackground(current ? CurrentColour() : MatchColour());
      selections << selection;
    }
    if (block == last) break;
  }
  Memo->setExtraSelections(selections);
}
