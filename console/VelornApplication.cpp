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

int RunVelorn(TVelornApplication& application) {
  TfrmG2USBInterface frmG2USBInterface;
  frmG2USBInterface.show();
  return application.exec();
}
