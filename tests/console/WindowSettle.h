// Window tests wait for the link as a user would: the window's event loop runs until its link
// has nothing left to do and every event the link sent is handled.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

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

