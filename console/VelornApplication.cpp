/*
 * Takes a Velorn program from its command line to its exit status. VelornMain strips the program's
 * own options from argv, checks the platform, opens the capture session and looks for a display,
 * and only then constructs the application and hands it to RunVelorn. RunVelorn keeps the window
 * for the length of the event loop, which ends when the window closes or a signal arrives. The
 * signal handler shares just a socket pair and a number with the loop, and the loop does the
 * actual leaving.
 */
#include "VelornApplication.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "HotPlugMonitor.h"
#include "LibUSB.h"
#include "TerminalText.h"
#include "ToolkitOptions.h"
#include "UnitVelorn.h"
#include "VelornVersion.h"
#include "WindowMenus.h"
#include "WindowSettings.h"

TVelornApplication::TVelornApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // No display name: the window system would add it to the caption, which names Velorn already.
  setApplicationName(QStringLiteral("Velorn"));
  // VelornMain sets this again to the program's name, so velorn-demo does not keep the value given
  // here.
  setDesktopFileName(QStringLiteral("velorn"));
  setWindowIcon(ApplicationIcon());
}

// The icon drawn into the program at build time, else the one installed in the icon theme.
QIcon TVelornApplication::ApplicationIcon() {
  QIcon icon;
#ifdef VELORN_EMBEDDED_ICON
  // Each file in the resource folder joins the same icon, which lets Qt choose among the sizes.
  // With no file there the icon stays null and the theme is asked.
  for (QDirIterator it(QStringLiteral(":/velorn")); it.hasNext();) icon.addFile(it.next());
#endif
  return icon.isNull() ? QIcon::fromTheme(QStringLiteral("velorn")) : icon;
}

// Qt delivers events through here, so a throwing handler is caught before the exception reaches
// Qt's own code. The event then counts as not handled.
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

namespace {

constexpr int Endings[] = {SIGINT, SIGTERM, SIGHUP};
// The handler writes to [1] and the notifier reads from [0]. Both are -1 until EndOnSignals has
// made the pair.
int EndingPipe[2] = {-1, -1};
volatile std::sig_atomic_t Ending = 0;

// Runs in signal context, where Qt must not be called, so it only notes the number and writes one
// byte to wake the event loop. Ending is set before the write, so whoever reads the byte finds the
// number there. All three signals fall back to their default, so a SIGTERM after a Ctrl+C also
// ends the program at once.
extern "C" void NoteEnding(int signal) {
  Ending = signal;
  for (int ending : Endings) std::signal(ending, SIG_DFL);  // a second one ends the program
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(EndingPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP end the event loop as the window's Quit does, so that the settings
// are saved and the capture is finished whole; the program then exits 128 + the signal. A closed
// output and the file size limit are failed writes, not endings.
void EndOnSignals(QApplication& application) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Without the pair the three signals keep their default action and the program runs on. The
  // handlers are installed last, when the pair and its notifier are ready for them.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, EndingPipe) != 0) return;
  auto* notifier = new QSocketNotifier(EndingPipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
    char byte = 0;
    // The byte has to be taken out, or the notifier would fire again on each turn of the loop.
    [[maybe_unused]] const ssize_t read = ::read(EndingPipe[0], &byte, 1);
    // SIGINT is 2 and gives 130; SIGTERM is 15 and gives 143. exit() only makes exec() return, so
    // RunVelorn still saves the settings.
    application.exit(128 + Ending);
  });
  struct sigaction action {};
  action.sa_handler = &NoteEnding;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int ending : Endings) sigaction(ending, &action, nullptr);
}

}  // namespace

// The locals are destroyed in reverse order, so the settings go before the window they are
// attached to, and the window goes before the caller finishes the capture.
int RunVelorn(TVelornApplication& application, TLibUsb& usb, bool virtualG2,
              const std::string& captureFile) {
  EndOnSignals(application);
  TfrmG2USBInterface frmG2USBInterface(usb);
  frmG2USBInterface.Menus->SetVirtualG2(virtualG2);
  frmG2USBInterface.Menus->SetCaptureFile(QString::fromStdString(captureFile));
  // The system's G2 comes and goes with its cable; the virtual one only when told.
  if (!virtualG2) {
    auto* monitor = new THotPlugMonitor(&frmG2USBInterface);
    frmG2USBInterface.FollowHotPlug(*monitor);
  }
  TWindowSettings settings(std::cerr);
  settings.Attach(frmG2USBInterface);
  frmG2USBInterface.show();
  const int status = application.exec();
  settings.Save();
  return status;
}

namespace {

// The value of --panel-every at args[i + 1] (i moves onto it): 0, or 0.1 to 86400 seconds.
bool TakePanelEvery(const std::vector<std::string>& args, size_t& i, double* seconds) {
  if (i + 1 >= args.size()) return false;
  const std::string& text = args[++i];
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "5s" stops the parse early and is refused. An empty text
  // needs its own test, since there the parse ends where the text ends. Both range comparisons are
  // false for NaN, and infinity is above 86400, so neither gets through.
  if (text.empty() || end != text.c_str() + text.size() ||
      !(value == 0 || (value >= 0.1 && value <= 86400)))
    return false;
  if (seconds != nullptr) *seconds = value;
  return true;
}

void PrintUsage(const char* program, bool replay, std::ostream& out) {
  out << "Usage: " << program << " [--version] [--help] [--capture FILE [--force]]";
  if (replay) out << " [--replay FILE [--replay-device BUS:DEV]] [--panel-every SECONDS]";
  out << " [QT OPTIONS]\n";
}

void PrintHelp(const char* program, bool replay, std::ostream& out) {
  PrintUsage(program, replay, out);
  out << "  --version          print the program's name and version, and exit\n"
         "  --help             print this help, and exit\n"
         "  --capture FILE     record every USB transfer as a pcap file (link type 220)\n"
         "  --force            let --capture replace a file that is there\n";
  if (replay) {
    out << "  --replay FILE      answer from a capture in place of the G2; the first difference\n"
           "                     is reported on standard error and the G2 is then gone\n"
           "  --replay-device BUS:DEV  the G2 among several devices of the capture, e.g. 1:5\n"
           "  --panel-every SECONDS  a change made on the virtual G2's panel every SECONDS\n"
           "                     (0.1 to 86400; 0: none), for Watch G2 to show; default 5\n";
  }
}

}  // namespace

// argv is compacted in place while the loop reads from a copy. With "--capture a.pcap -style
// fusion", and -style known as taking a value, argv[1] becomes "-style", argv[2] "fusion" and argc
// 3.
int TakeProgramOptions(int& argc, char** argv, const char* program, bool replay,
                       TCliCaptureOptions& options, std::ostream& out, std::ostream& err,
                       double* panelEverySeconds) {
  const std::vector<std::string> args(argv, argv + argc);
  int kept = 1;
  for (size_t i = 1; i < args.size(); ++i) {
    // Acted on as soon as it is met: a bad option before it still gives 2, and what follows it is
    // not looked at. The flush brings out a failed write, such as one to a full disk, which gives
    // 1.
    if (args[i] == "--version" || args[i] == "--help") {
      if (args[i] == "--help")
        PrintHelp(program, replay, out);
      else
        out << program << " " << VelornVersion << "\n";
      if (out.flush()) return 0;
      err << program << ": cannot write to standard output: " << std::strerror(errno) << "\n";
      return 1;
    }
    if (args[i] == "--force") {
      options.Force = true;
      continue;
    }
    if (replay && args[i] == "--panel-every") {
      if (!TakePanelEvery(args, i, panelEverySeconds)) {
        err << program << ": --panel-every needs a number of seconds, 0 or 0.1 to 86400\n";
        return 2;
      }
      continue;
    }
    if (!IsCaptureOption(args[i])) {
      // The toolkit's options pass; anything else would open a window that ignores it.
      const TToolkitOption toolkit = ToolkitOption(args[i]);
      if (toolkit == TToolkitOption::None) {
        err << program << ": "
            << (args[i].rfind('-', 0) == 0 ? "unknown option \"" : "unexpected argument \"")
            << EchoText(args[i]) << "\"\n";
        PrintUsage(program, replay, err);
        return 2;
      }
      argv[kept++] = argv[i];
      // The value is carried along unexamined, so one that looks like an option is not taken for
      // one. A toolkit option at the very end is passed on alone.
      if (toolkit == TToolkitOption::TakesValue && i + 1 < args.size()) argv[kept++] = argv[++i];
      continue;
    }
    if (!replay && args[i] != "--capture") {
      err << program << ": " << args[i] << " needs the virtual G2: use velorn-demo\n";
      return 2;
    }
    std::string error;
    if (!ParseCaptureOption(args, i, options, error)) {
      err << program << ": " << EchoText(error) << "\n";
      return 2;
    }
  }
  // Checked after the loop so that the order of the options does not matter: --force may stand
  // before --capture.
  if (options.Device.Given && options.ReplayFile.empty()) {
    err << program << ": --replay-device goes with --replay\n";
    return 2;
  }
  if (options.Force && options.CaptureFile.empty()) {
    err << program << ": --force goes with --capture\n";
    return 2;
  }
  // kept never exceeds the argc received, so the closing null stays inside the array.
  argc = kept;
  argv[argc] = nullptr;
  return -1;
}

int VelornMain(int argc, char** argv, const char* program, TLibUsb* virtualG2,
               const std::function<void(double seconds)>& schedulePanelChanges) {
  TCliCaptureOptions options;
  double panelEvery = DemoPanelEverySeconds;
  const int status = TakeProgramOptions(argc, argv, program, virtualG2 != nullptr, options,
                                        std::cout, std::cerr, &panelEvery);
  if (status >= 0) return status;
  // Before anything is opened: the toolkit aborts on a platform it does not have.
  if (!CheckPlatform(argc, argv, program, std::cerr)) return 2;
  if (schedulePanelChanges) schedulePanelChanges(panelEvery);
  // The capture is opened before the display is looked for, so that a bad file is told as such.
  int result = 1;
  {
    TCliCaptureSession capture(options, virtualG2 != nullptr ? *virtualG2 : SystemLibUsb(),
                               std::cerr, program);
    if (!capture.Ready()) {
      result = 1;
    } else if (CheckDisplay(argc, argv)) {
      TVelornApplication application(argc, argv);
      application.setDesktopFileName(QString::fromUtf8(program));
      // RunVelorn's window is gone when this returns, so nothing of it uses the library any more
      // when the capture is finished.
      result = RunVelorn(application, capture.Library(), virtualG2 != nullptr, options.CaptureFile);
      capture.NoteLeftOver(std::cerr, program);
      // A capture that cannot be finished turns success into 1, but a status such as 130 after a
      // signal is kept.
      if (!capture.Finish() && result == 0) result = 1;
    }
  }
  return result;
}
