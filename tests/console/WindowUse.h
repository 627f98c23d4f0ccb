// What the window tests do as the user does: read the log area, click and wait for the link.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTextBlock>

#include "UnitVelorn.h"
#include "WindowSettle.h"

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
