// Window tests wait for the link as a user would: the window's event loop runs until its link
// has nothing left to do and every event the link sent is handled.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTextBlock>

#include "UnitVelorn.h"

// False when the link was still busy after timeoutMs.
inline bool Settle(TfrmG2USBInterface& window, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!window.Door->Busy()) {
      // The log area's burst closes in an event of its own.
      QCoreApplication::processEvents();
      if (!window.Door->Busy()) return true;
    }
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
}

// The log area's lines once the link is done, one a line as the user reads them.
inline QStringList LogAreaLines(TfrmG2USBInterface& window) {
  Settle(window);
  QStringList lines;
  for (QTextBlock b = window.Memo1->document()->begin(); b.isValid(); b = b.next())
    lines << b.text().split(QChar::LineSeparator);
  return lines;
}

// A click as the user makes it, then the wait for what it started.
inline void ClickAndSettle(TfrmG2USBInterface& window, QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  Settle(window);
}
