#include "VelornApplication.h"

#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

#include "UnitVelorn.h"
#include "VelornVersion.h"
#include "WindowMenus.h"

TVelornApplication::TVelornApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // No display name: the window system would add it to the caption, which names Velorn already.
  setApplicationName(QStringLiteral("Velorn"));
  setDesktopFileName(QStringLiteral("velorn"));
  setWindowIcon(ApplicationIcon());
}

// The icon drawn into the program at build time, else the one installed in the icon theme.
QIcon TVelornApplication::ApplicationIcon() {
  QIcon icon;
#ifdef VELORN_EMBEDDED_ICON
  for (QDirIterator it(QStringLiteral(":/velorn")); it.hasNext();) icon.addFile(it.next());
#endif
  return icon.isNull() ? QIcon::fromTheme(QStringLiteral("velorn")) : icon;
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

bool PrintVersion(int argc, char** argv, const char* program) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program, VelornVersion);
      return true;
    }
  }
  return false;
}
