#include "VelornApplication.h"

#include <QMessageBox>
#include <exception>

#include "UnitVelorn.h"
#include "WindowMenus.h"

TVelornApplication::TVelornApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // No display name: the window system would add it to the caption, which names Velorn already.
  setApplicationName(QStringLiteral("Velorn"));
  setDesktopFileName(QStringLiteral("velorn"));
}

bool TVelornApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    Report(QString::fromUtf8(error.what()));
  } catch (...) {
    Report(QStringLiteral("An unexpected error occurred."));
  }
  return false;
}

void TVelornApplication::Report(const QString& text) {
  if (ShowError) {
    ShowError(text);
    return;
  }
  QMessageBox::critical(activeWindow(), QStringLiteral("Velorn"), text);
}

int RunVelorn(TVelornApplication& application, bool virtualG2) {
  TfrmG2USBInterface frmG2USBInterface;
  frmG2USBInterface.Menus->SetVirtualG2(virtualG2);
  frmG2USBInterface.show();
  return application.exec();
}
