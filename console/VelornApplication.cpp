#include "VelornApplication.h"

#include <QMessageBox>
#include <exception>

#include "UnitVelorn.h"

TVelornApplication::TVelornApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Velorn"));
  setApplicationDisplayName(QStringLiteral("Velorn"));
  setDesktopFileName(QStringLiteral("velorn"));
}

bool TVelornApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox::critical(activeWindow(), QStringLiteral("Velorn"),
                          QString::fromUtf8(error.what()));
  } catch (...) {
    QMessageBox::critical(activeWindow(), QStringLiteral("Velorn"),
                          QStringLiteral("An unexpected error occurred."));
  }
  return false;
}

int RunVelorn(TVelornApplication& application) {
  TfrmG2USBInterface frmG2USBInterface;
  frmG2USBInterface.show();
  return application.exec();
}
