// The application object of both programs. Handlers catch their own exceptions; this is the
// backstop for one that escapes into the event loop anyway: it is shown and the program goes on.
#pragma once

#include <QApplication>
#include <functional>
#include <iosfwd>
#include <string>

#include "CaptureSession.h"

class TLibUsb;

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
// the window is closed. The link calls usb; virtualG2 says that the virtual G2 stands in for the
// USB library; captureFile, the file --capture names, if any.
int RunVelorn(TVelornApplication& application, TLibUsb& usb, bool virtualG2 = false,
              const std::string& captureFile = {});

// The programs' own options, read before the toolkit starts: --version, --help, --capture FILE,
// and where there is a virtual G2 (replay true), --replay FILE, --replay-device BUS:DEV and
// --panel-every SECONDS (into panelEverySeconds, when given). They are taken out of argv, which
// keeps the toolkit's options. Returns -1 to go on, else the exit status: 0 after --version or
// --help (printed on out), 2 after a bad option or a stray argument (one line and the usage on
// err).
int TakeProgramOptions(int& argc, char** argv, const char* program, bool replay,
                       TCliCaptureOptions& options, std::ostream& out, std::ostream& err,
                       double* panelEverySeconds = nullptr);

// How often someone turns a knob on velorn-demo's G2 unless --panel-every says otherwise, so that
// Watch G2 has something to show.
inline constexpr double DemoPanelEverySeconds = 5;

// The main of velorn (virtualG2 null: the system's libusb) and of velorn-demo (virtualG2 stands
// in for it): options, the capture or replay, the display check, then the window.
// schedulePanelChanges hears the seconds of --panel-every (or the demo's default; 0: none).
int VelornMain(int argc, char** argv, const char* program, TLibUsb* virtualG2,
               const std::function<void(double seconds)>& schedulePanelChanges = {});
