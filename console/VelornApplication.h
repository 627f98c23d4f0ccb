// The application object of both programs. Handlers catch their own exceptions; this is the
// backstop for one that escapes into the event loop anyway: it is shown and the program goes on.
#pragma once

#include <QApplication>
#include <functional>

class TVelornApplication final : public QApplication {
 public:
  TVelornApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  static QIcon ApplicationIcon();

  // Shows an escaped exception's message; empty means a message box. Tests record it instead.
  std::function<void(const QString& text)> ShowError;

 private:
  void Report(const QString& text);
};

// Program start: creates the main window (which opens the G2) and runs the event loop until
// the window is closed. virtualG2 says that the virtual G2 stands in for the USB library.
int RunVelorn(TVelornApplication& application, bool virtualG2 = false);

// --version: prints "PROGRAM VERSION" and returns true. Checked before the QApplication exists,
// so it works without a display.
bool PrintVersion(int argc, char** argv, const char* program);
