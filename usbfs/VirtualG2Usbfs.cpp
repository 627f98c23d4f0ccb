// virtual-g2-usbfs: runs a command with a virtual G2 on an emulated USB bus. The command sees the
// device through the kernel's USB file interface, emulated in user space, so the unmodified
// system libusb 0.1 enumerates it, claims it and moves data through it.

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureWriter.h"
#include "G2DeviceModel.h"
#include "TerminalText.h"
#include "UsbfsDevice.h"
#include "VelornVersion.h"

// GLib, GObject and umockdev keep allocations for the life of the process; they are not ours to
// free, so a leak-checking build must not fail the tool's exit status for them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libumockdev\n";
}

namespace {

constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;
constexpr int ExitToolError = 125;  // as env(1) and timeout(1) report their own failures
constexpr int ExitTimedOut = 124;   // as timeout(1)
constexpr unsigned KillGraceMs = 2000;

void Usage(FILE* out) {
  std::fputs(
      "Usage: virtual-g2-usbfs [OPTION]... -- COMMAND [ARG]...\n"
      "Runs COMMAND with a virtual G2 on an emulated USB bus, reached through the system's\n"
      "libusb 0.1, and exits with COMMAND's exit status.\n"
      "\n"
      "  --no-device        the bus holds no G2\n"
      "  --two-devices      the bus holds two G2s\n"
      "  --busy-interface   claiming the interface fails as when another program holds it\n"
      "  --silent           the G2 takes commands but never answers\n"
      "  --fail-after N     the G2 disappears after N more transfers\n"
      "  --write-timeouts N the next N writes to the G2 time out\n"
      "  --timeout SECONDS  kill COMMAND and fail after this long (default 0: no limit)\n"
      "  --trace            report every request the G2 gets on stderr\n"
      "  --capture FILE     record every USB transfer as a pcap file (link type 220)\n"
      "  --force            let --capture replace a file that is there\n"
      "  --help             show this text\n"
      "  --version          show the version\n"
      "\n"
      "Exit status: COMMAND's, 128+N when it died of signal N or a signal N stopped the run,\n"
      "124 when it timed out, 125 when the emulated bus could not be set up, 1 when the\n"
      "capture file cannot be written, 2 for a usage error.\n",
      out);
}

struct TOptions {
  int Devices = 1;
  bool BusyInterface = false;
  bool Silent = false;
  int FailAfter = -1;
  int WriteTimeouts = 0;
  double TimeoutSeconds = 0;  // no limit: the window may stay open as long as its user likes
  bool Trace = false;
  std::string CaptureFile;
  bool Force = false;
  std::vector<std::string> Command;
};

constexpr double MaxCount = 1e9;
constexpr double MaxTimeoutSeconds = 1e6;

// A number from 0 to max; whole when asked.
bool ParseNumber(const char* text, double max, bool whole, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value >= 0 && value <= max)) return false;
  return !whole || value == static_cast<double>(static_cast<long long>(value));
}

// The argument as it may be shown: cut short, control characters escaped.
std::string Shown(const std::string& text) { return EchoText(text); }

int UsageError(const std::string& message) {
  std::fprintf(stderr, "virtual-g2-usbfs: %s\n", TerminalText(message).c_str());
  Usage(stderr);
  return ExitUsage;
}

// Returns -1 when the options are usable, else the exit status to end with.
int ParseOptions(int argc, char** argv, TOptions& options) {
  int i = 1;
  bool seenNoDevice = false, seenTwoDevices = false;
  std::string deviceFault;  // the last option that gives the G2 a fault
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // The option's number, or a usage error that names the option and what it got.
    int error = -1;
    auto value = [&](double max, bool whole, double& number) {
      if (i + 1 < argc && ParseNumber(argv[i + 1], max, whole, number)) {
        ++i;
        return true;
      }
      char range[80];
      std::snprintf(range, sizeof range, "%s from 0 to %.0f", whole ? "a whole number" : "a number",
                    max);
      error = UsageError(arg + " needs " + range +
                         (i + 1 < argc ? ", not " + Shown(argv[i + 1]) : std::string()));
      return false;
    };
    double number = 0;
    if (arg == "--no-device") {
      options.Devices = 0;
    } else if (arg == "--two-devices") {
      options.Devices = 2;
    } else if (arg == "--busy-interface") {
      options.BusyInterface = true;
    } else if (arg == "--silent") {
      options.Silent = true;
    } else if (arg == "--trace") {
      options.Trace = true;
    } else if (arg == "--capture") {
      if (i + 1 >= argc) return UsageError("--capture needs a file");
      options.CaptureFile = argv[++i];
    } else if (arg == "--force") {
      options.Force = true;
    } else if (arg == "--fail-after") {
      if (!value(MaxCount, true, number)) return error;
      options.FailAfter = static_cast<int>(number);
    } else if (arg == "--write-timeouts") {
      if (!value(MaxCount, true, number)) return error;
      options.WriteTimeouts = static_cast<int>(number);
    } else if (arg == "--timeout") {
      if (!value(MaxTimeoutSeconds, false, number)) return error;
      options.TimeoutSeconds = number;
    } else if (arg == "--help") {
      Usage(stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } else if (arg == "--version") {
      std::printf("virtual-g2-usbfs %s\n", VelornVersion);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } else {
      return UsageError("unknown option " + Shown(arg));
    }
    if (arg == "--no-device") seenNoDevice = true;
    if (arg == "--two-devices") seenTwoDevices = true;
    if (arg == "--busy-interface" || arg == "--silent" || arg == "--fail-after" ||
        arg == "--write-timeouts")
      deviceFault = arg;
  }
  // A bus with no G2 has nothing to give a fault to, and cannot hold two G2s either.
  if (seenNoDevice && seenTwoDevices)
    return UsageError("--no-device and --two-devices contradict each other");
  if (seenNoDevice && !deviceFault.empty())
    return UsageError("--no-device and " + deviceFault + " contradict each other");
  for (; i < argc; ++i) options.Command.emplace_back(argv[i]);
  if (options.Command.empty()) return UsageError("no command given");
  if (options.Force && options.CaptureFile.empty())
    return UsageError("--force goes with --capture");
  return -1;
}

// The emulated bus: the testbed, its devices, and the removal of its folder in every case.
class TEmulatedBus {
 public:
  TEmulatedBus() : Testbed(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(Testbed);
    RootDir = root;
    g_free(root);
  }

  ~TEmulatedBus() {
    for (auto& device : Devices) device->Detach(Testbed);
    g_object_unref(Testbed);
    Devices.clear();
    // With handlers attached, umockdev leaves its folder behind.
    std::error_code ignored;
    std::filesystem::remove_all(RootDir, ignored);
  }

  bool AddDevices(const TOptions& options, UsbCapture::TCaptureWriter* capture) {
    if (options.Devices == 0) {
      // An empty bus, so that the library finds a USB file system without any G2 on it.
      std::error_code error;
      std::filesystem::create_directories(RootDir + "/dev/bus/usb/001", error);
      if (error) {
        std::fprintf(stderr, "virtual-g2-usbfs: cannot create the empty bus: %s\n",
                     TerminalText(error.message()).c_str());
        return false;
      }
      return true;
    }
    for (int n = 0; n < options.Devices; ++n) {
      auto model = std::make_unique<TG2DeviceModel>();
      model->Faults.FailClaim = options.BusyInterface;
      model->Faults.Silent = options.Silent;
      model->Faults.DisconnectAfterTransfers = options.FailAfter;
      model->Faults.WriteTimeouts = options.WriteTimeouts;
      auto device = std::make_unique<TUsbfsDevice>(2 + n, std::move(model), options.Trace);
      const bool attached = device->Attach(Testbed);
      if (capture != nullptr) device->RecordTo(capture, &CaptureLock);
      Devices.push_back(std::move(device));
      if (!attached) return false;
    }
    return true;
  }

  const std::string& Root() const { return RootDir; }

 private:
  UMockdevTestbed* Testbed;
  std::string RootDir;
  std::vector<std::unique_ptr<TUsbfsDevice>> Devices;
  std::mutex CaptureLock;
};

struct TRun {
  GMainLoop* Loop = nullptr;
  GPid Child = 0;
  int StopSignal = 0;  // a signal asked us to stop
  bool Exited = false;
  int WaitStatus = 0;
  bool TimedOut = false;
  guint KillTimer = 0;
};

gboolean KillHard(gpointer data) {
  auto* run = static_cast<TRun*>(data);
  run->KillTimer = 0;
  if (!run->Exited) kill(run->Child, SIGKILL);
  return G_SOURCE_REMOVE;
}

void Terminate(TRun& run) {
  if (run.Child == 0 || run.Exited || run.KillTimer != 0) return;
  kill(run.Child, SIGTERM);
  run.KillTimer = g_timeout_add(KillGraceMs, &KillHard, &run);
}

gboolean OnTimeout(gpointer data) {
  auto* run = static_cast<TRun*>(data);
  std::fputs("virtual-g2-usbfs: the command did not finish in time; stopping it\n", stderr);
  run->TimedOut = true;
  Terminate(*run);
  return G_SOURCE_REMOVE;
}

struct TSignalWatch {
  TRun* Run;
  int Signal;
};

gboolean OnSignal(gpointer data) {
  auto* watch = static_cast<TSignalWatch*>(data);
  watch->Run->StopSignal = watch->Signal;
  Terminate(*watch->Run);
  return G_SOURCE_CONTINUE;
}

void OnChildExit(GPid, gint status, gpointer data) {
  auto* run = static_cast<TRun*>(data);
  run->Exited = true;
  run->WaitStatus = status;
  g_main_loop_quit(run->Loop);
}

// The child's environment: ours, with the preload in front and the testbed named.
gchar** ChildEnvironment(const std::string& root) {
  gchar** env = g_get_environ();
  std::string preload = "libumockdev-preload.so.0";
  if (const gchar* existing = g_environ_getenv(env, "LD_PRELOAD"); existing && *existing)
    preload += std::string(":") + existing;
  env = g_environ_setenv(env, "LD_PRELOAD", preload.c_str(), TRUE);
  env = g_environ_setenv(env, "UMOCKDEV_DIR", root.c_str(), TRUE);
  // A program built with the address sanitizer insists on coming first in the library list,
  // which the preload rules out.
  std::string asan = "verify_asan_link_order=0";
  if (const gchar* existing = g_environ_getenv(env, "ASAN_OPTIONS"); existing && *existing)
    asan = std::string(existing) + ":" + asan;
  env = g_environ_setenv(env, "ASAN_OPTIONS", asan.c_str(), TRUE);
  return env;
}

int RunCommand(const TOptions& options, const std::string& root, TRun& run) {
  std::vector<gchar*> argv;
  for (const auto& arg : options.Command) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar** env = ChildEnvironment(root);

  GError* error = nullptr;
  const gboolean spawned =
      g_spawn_async(nullptr, argv.data(), env,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                             G_SPAWN_CHILD_INHERITS_STDIN),
                    nullptr, nullptr, &run.Child, &error);
  g_strfreev(env);
  if (!spawned) {
    std::fprintf(stderr, "virtual-g2-usbfs: cannot start %s: %s\n",
                 TerminalText(options.Command[0]).c_str(), TerminalText(error->message).c_str());
    const int status = error->code == G_SPAWN_ERROR_NOENT ? 127 : 126;
    g_error_free(error);
    return status;
  }

  g_child_watch_add(run.Child, &OnChildExit, &run);
  guint timer = 0;
  if (options.TimeoutSeconds > 0)
    timer = g_timeout_add(static_cast<guint>(options.TimeoutSeconds * 1000), &OnTimeout, &run);
  g_main_loop_run(run.Loop);

  if (timer != 0 && !run.TimedOut) g_source_remove(timer);
  if (run.KillTimer != 0) g_source_remove(run.KillTimer);
  g_spawn_close_pid(run.Child);

  if (run.TimedOut) return ExitTimedOut;
  if (WIFEXITED(run.WaitStatus)) return WEXITSTATUS(run.WaitStatus);
  if (WIFSIGNALED(run.WaitStatus)) return 128 + WTERMSIG(run.WaitStatus);
  return ExitToolError;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (int status = ParseOptions(argc, argv, options); status >= 0) return status;

  // Watch the signals before the bus exists, so that no signal ends the tool with the bus left
  // behind: they stop the command instead, and the bus is removed as usual.
  TRun run;
  run.Loop = g_main_loop_new(nullptr, FALSE);
  TSignalWatch watches[] = {{&run, SIGINT}, {&run, SIGTERM}, {&run, SIGHUP}};
  for (auto& watch : watches) g_unix_signal_add(watch.Signal, &OnSignal, &watch);

  std::unique_ptr<UsbCapture::TCaptureWriter> capture;
  if (!options.CaptureFile.empty()) {
    try {
      capture = std::make_unique<UsbCapture::TCaptureWriter>(options.CaptureFile, options.Force);
    } catch (const UsbCapture::ECaptureError& e) {
      std::fprintf(stderr, "virtual-g2-usbfs: %s\n", TerminalText(e.what()).c_str());
      return ExitFile;
    }
  }

  int status = ExitToolError;
  {
    TEmulatedBus bus;
    if (bus.AddDevices(options, capture.get())) {
      // Let signal sources that fired during the set-up run before the command starts.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      status = run.StopSignal != 0 ? 128 + run.StopSignal : RunCommand(options, bus.Root(), run);
    }
  }
  // The devices are gone: no record comes after this, and every one written is whole.
  if (capture) {
    const std::string problem = capture->Finish();
    if (!problem.empty()) {
      std::fprintf(stderr, "virtual-g2-usbfs: %s\n", TerminalText(problem).c_str());
      if (status == 0) status = ExitFile;
    }
  }
  g_main_loop_unref(run.Loop);
  if (run.StopSignal != 0) {
    std::fputs("virtual-g2-usbfs: interrupted\n", stderr);
    return 128 + run.StopSignal;
  }
  return status;
}
