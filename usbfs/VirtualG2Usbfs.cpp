// virtual-g2-usbfs: runs a command with a virtual G2 on an emulated USB bus. The command sees the
// device through the kernel's USB file interface, emulated in user space, so the unmodified
// system libusb 0.1 enumerates it, claims it and moves data through it.

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureWriter.h"
#include "G2DeviceModel.h"
#include "TerminalText.h"
#include "UeventSender.h"
#include "UsbSysfs.h"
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
constexpr int RootHubPorts = 15;

struct TOptions {
  bool NoDevice = false;
  bool TwoDevices = false;
  int Devices = 1;  // from the two above, once all options are read
  bool BusyInterface = false;
  bool Silent = false;
  int FailAfter = -1;
  int WriteTimeouts = 0;
  double TimeoutSeconds = 0;  // no limit: the window may stay open as long as its user likes
  double PanelEverySeconds = 0;
  double UnplugAfterSeconds = -1;
  int UnplugAfterTransfers = -1;
  double ReplugAfterSeconds = -1;
  bool Trace = false;
  std::string CaptureFile;
  bool Force = false;
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Command;
};

// What an option takes: nothing, a whole count, seconds (a fraction allowed) or a file name.
enum class TArgument { None, Count, Seconds, File };

struct TOptionRow {
  const char* Name;
  TArgument Argument;
  const char* Shown;  // the argument's name in the help
  bool DeviceFault;   // gives the G2 a fault, which a bus without a G2 cannot have
  const char* Help;   // lines after the first are indented in the help
  void (*Set)(TOptions&, double number, const char* text);
};

int Whole(double n) { return static_cast<int>(n); }

// In the order of the help.
constexpr TOptionRow OptionTable[] = {
    {"--no-device", TArgument::None, "", false, "the bus holds no G2",
     [](TOptions& o, double, const char*) { o.NoDevice = true; }},
    {"--two-devices", TArgument::None, "", false, "the bus holds two G2s",
     [](TOptions& o, double, const char*) { o.TwoDevices = true; }},
    {"--busy-interface", TArgument::None, "", true,
     "claiming the interface fails as when another program holds it",
     [](TOptions& o, double, const char*) { o.BusyInterface = true; }},
    {"--silent", TArgument::None, "", true, "the G2 takes commands but never answers",
     [](TOptions& o, double, const char*) { o.Silent = true; }},
    {"--fail-after", TArgument::Count, "N", true, "the G2 disappears after N more transfers",
     [](TOptions& o, double n, const char*) { o.FailAfter = Whole(n); }},
    {"--write-timeouts", TArgument::Count, "N", true, "the next N writes to the G2 time out",
     [](TOptions& o, double n, const char*) { o.WriteTimeouts = Whole(n); }},
    {"--panel-every", TArgument::Seconds, "SECONDS", true,
     "someone at the G2's panel turns a knob or chooses a variation every\n"
     "SECONDS; the G2 tells of it of its own accord (SIGUSR1: one change now)",
     [](TOptions& o, double n, const char*) { o.PanelEverySeconds = n; }},
    {"--unplug-after", TArgument::Seconds, "SECONDS", true,
     "the G2 is unplugged SECONDS after the command starts",
     [](TOptions& o, double n, const char*) { o.UnplugAfterSeconds = n; }},
    {"--unplug-after-transfers", TArgument::Count, "N", true,
     "the G2 is unplugged after N more transfers",
     [](TOptions& o, double n, const char*) { o.UnplugAfterTransfers = Whole(n); }},
    {"--replug-after", TArgument::Seconds, "SECONDS", true,
     "an unplugged G2 is plugged in again SECONDS later\n"
     "(SIGUSR2 unplugs the G2, or plugs it in again, at any time)",
     [](TOptions& o, double n, const char*) { o.ReplugAfterSeconds = n; }},
    {"--timeout", TArgument::Seconds, "SECONDS", false,
     "kill COMMAND and fail after this long (default 0: no limit)",
     [](TOptions& o, double n, const char*) { o.TimeoutSeconds = n; }},
    {"--trace", TArgument::None, "", false, "report every request the G2 gets on stderr",
     [](TOptions& o, double, const char*) { o.Trace = true; }},
    {"--capture", TArgument::File, "FILE", false,
     "record every USB transfer as a pcap file (link type 220)",
     [](TOptions& o, double, const char* file) { o.CaptureFile = file; }},
    {"--force", TArgument::None, "", false, "let --capture replace a file that is there",
     [](TOptions& o, double, const char*) { o.Force = true; }},
    {"--help", TArgument::None, "", false, "show this text",
     [](TOptions& o, double, const char*) { o.Help = true; }},
    {"--version", TArgument::None, "", false, "show the version",
     [](TOptions& o, double, const char*) { o.Version = true; }},
};

void Usage(FILE* out) {
  constexpr std::size_t HelpColumn = 21;
  std::string text =
      "Usage: virtual-g2-usbfs [OPTION]... -- COMMAND [ARG]...\n"
      "Runs COMMAND with a virtual G2 on an emulated USB bus, reached through the system's\n"
      "libusb 0.1, and exits with COMMAND's exit status.\n"
      "\n";
  for (const TOptionRow& row : OptionTable) {
    std::string usage = std::string("  ") + row.Name;
    if (*row.Shown != '\0') usage += std::string(" ") + row.Shown;
    // The help beside a short option, under a long one.
    if (usage.size() + 1 <= HelpColumn)
      text += usage + std::string(HelpColumn - usage.size(), ' ');
    else
      text += usage + "\n" + std::string(HelpColumn, ' ');
    for (const char* line = row.Help; *line != '\0'; ++line) {
      text += *line;
      if (*line == '\n') text += std::string(HelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "\n"
      "Exit status: COMMAND's, 128+N when it died of signal N or a signal N stopped the run,\n"
      "124 when it timed out, 125 when the emulated bus could not be set up, 126 when\n"
      "COMMAND cannot be started, 127 when it is not found, 1 when the capture file cannot be\n"
      "written, 2 for a usage error.\n";
  std::fputs(text.c_str(), out);
}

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

// What --help and --version print; the status tells whether it reached standard output.
int Answer(const TOptions& options) {
  if (options.Help)
    Usage(stdout);
  else
    std::printf("virtual-g2-usbfs %s\n", VelornVersion);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "virtual-g2-usbfs: cannot write to standard output: %s\n",
               std::strerror(errno));
  return 1;
}

// The option's number or file, or a usage error that names the option and what it got.
int TakeArgument(const TOptionRow& row, int argc, char** argv, int& i, TOptions& options) {
  const bool given = i + 1 < argc;
  if (row.Argument == TArgument::File) {
    if (!given) return UsageError(std::string(row.Name) + " needs a file");
    row.Set(options, 0, argv[++i]);
    return -1;
  }
  const bool whole = row.Argument == TArgument::Count;
  const double max = whole ? MaxCount : MaxTimeoutSeconds;
  double number = 0;
  if (!given || !ParseNumber(argv[i + 1], max, whole, number)) {
    char range[80];
    std::snprintf(range, sizeof range, "%s from 0 to %.0f", whole ? "a whole number" : "a number",
                  max);
    return UsageError(std::string(row.Name) + " needs " + range +
                      (given ? ", not " + Shown(argv[i + 1]) : std::string()));
  }
  row.Set(options, number, argv[++i]);
  return -1;
}

// Returns -1 when the options are usable, else the exit status to end with.
int ParseOptions(int argc, char** argv, TOptions& options) {
  int i = 1;
  std::string deviceFault;  // the last option that gives the G2 a fault
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    const auto row = std::find_if(std::begin(OptionTable), std::end(OptionTable),
                                  [&arg](const TOptionRow& o) { return arg == o.Name; });
    if (row == std::end(OptionTable)) return UsageError("unknown option " + Shown(arg));
    if (row->Argument == TArgument::None) {
      row->Set(options, 0, nullptr);
    } else if (const int status = TakeArgument(*row, argc, argv, i, options); status >= 0) {
      return status;
    }
    if (row->DeviceFault) deviceFault = row->Name;
  }
  // Only once every option is known good: --help beside a bad option is a usage error still.
  if (options.Help || options.Version) return Answer(options);
  // A bus with no G2 has nothing to give a fault to, and cannot hold two G2s either.
  if (options.NoDevice && options.TwoDevices)
    return UsageError("--no-device and --two-devices contradict each other");
  if (options.FailAfter >= 0 && options.UnplugAfterTransfers >= 0)
    return UsageError("--fail-after and --unplug-after-transfers contradict each other");
  if (options.NoDevice && !deviceFault.empty())
    return UsageError("--no-device and " + deviceFault + " contradict each other");
  options.Devices = options.NoDevice ? 0 : options.TwoDevices ? 2 : 1;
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
    if (ReplugTimer != 0) g_source_remove(ReplugTimer);
    for (auto& device : Devices) device->Detach(Testbed);
    for (auto& device : Vanished) device->Detach(Testbed);
    g_object_unref(Testbed);
    Devices.clear();
    // With handlers attached, umockdev leaves its folder behind.
    std::error_code ignored;
    std::filesystem::remove_all(RootDir, ignored);
  }

  bool AddDevices(const TOptions& options, UsbCapture::TCaptureWriter* capture) {
    Capture = capture;
    Trace = options.Trace;
    // The bus's root hub, which the G2s hang from, is there even when they are not.
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(
            Testbed, UsbSysfs::Description(UsbSysfs::RootHub(RootHubPorts)).c_str(), &error)) {
      std::fprintf(stderr, "virtual-g2-usbfs: cannot create the bus: %s\n",
                   TerminalText(error != nullptr ? error->message : "unknown error").c_str());
      if (error != nullptr) g_error_free(error);
      return false;
    }
    for (int n = 0; n < options.Devices; ++n) {
      auto model = std::make_unique<TG2DeviceModel>();
      model->Faults.FailClaim = options.BusyInterface;
      model->Faults.Silent = options.Silent;
      model->Faults.DisconnectAfterTransfers = options.FailAfter;
      model->Faults.WriteTimeouts = options.WriteTimeouts;
      if (n == 0 && options.UnplugAfterTransfers >= 0)
        model->Faults.DisconnectAfterTransfers = options.UnplugAfterTransfers;
      if (!Add(std::move(model))) return false;
    }
    if (options.UnplugAfterTransfers >= 0) {
      // The model drops off in the ioctl thread; the testbed is the main thread's.
      Devices.front()->OnGone = [this] {
        g_main_context_invoke(
            nullptr,
            [](gpointer bus) -> gboolean {
              static_cast<TEmulatedBus*>(bus)->Unplug();
              return G_SOURCE_REMOVE;
            },
            this);
      };
    }
    return true;
  }

  // The first G2 is someone's to handle: the panel, the cable.
  void PanelChange() {
    if (!Devices.empty()) Devices.front()->PanelChange();
  }

  // The kernel's order: the device's transfers end, udev hears "remove", the node goes.
  void Unplug() {
    if (Devices.empty() || Devices.front()->Unplugged()) return;
    TUsbfsDevice& device = *Devices.front();
    Unplugged = device.Unplug();
    Announce("remove", device);
    umockdev_testbed_remove_device(Testbed, ("/sys" + device.DevPath()).c_str());
    // The node too, which umockdev leaves for a device without DEVNAME; files still open on it
    // stay connected to the device's handler.
    std::error_code ignored;
    std::filesystem::remove(RootDir + device.DevNode(), ignored);
    if (Trace) std::fprintf(stderr, "virtual-g2-usbfs: unplugged %s\n", device.DevNode().c_str());
    // The vanished device keeps answering the files still open on it, until the bus goes.
    Vanished.push_back(std::move(Devices.front()));
    Devices.erase(Devices.begin());
    if (ReplugAfterMs > 0 && ReplugTimer == 0)
      ReplugTimer = g_timeout_add(ReplugAfterMs, &TEmulatedBus::PlugInLater, this);
  }

  // Back under the next free number, content kept.
  void PlugIn() {
    if (!Unplugged) return;
    Unplugged->PlugIn();
    {
      // umockdev tries to announce the device itself, fails (see UeventSender.h) and says so.
      const int kept = dup(STDERR_FILENO);
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (kept >= 0 && null >= 0) dup2(null, STDERR_FILENO);
      const bool added = Add(std::move(Unplugged));
      if (kept >= 0 && null >= 0) dup2(kept, STDERR_FILENO);
      if (null >= 0) close(null);
      if (kept >= 0) close(kept);
      if (!added) {
        std::fputs("virtual-g2-usbfs: cannot plug the G2 in again\n", stderr);
        return;
      }
    }
    Announce("add", *Devices.back());
    // A G2 plugged in again is the first again, for the panel and the cable.
    std::rotate(Devices.begin(), Devices.end() - 1, Devices.end());
  }

  void TogglePlug() {
    if (Unplugged)
      PlugIn();
    else
      Unplug();
  }

  unsigned ReplugAfterMs = 0;

  const std::string& Root() const { return RootDir; }

 private:
  bool Add(std::unique_ptr<TG2DeviceModel> model) {
    auto device = std::make_unique<TUsbfsDevice>(NextDevNum++, std::move(model), Trace);
    const bool attached = device->Attach(Testbed);
    if (Capture != nullptr) device->RecordTo(Capture, &CaptureLock);
    Devices.push_back(std::move(device));
    if (attached && Trace)
      std::fprintf(stderr, "virtual-g2-usbfs: plugged in %s\n", Devices.back()->DevNode().c_str());
    return attached;
  }

  // Tells the monitors in the testbed, with the properties udev gives a USB device.
  void Announce(const char* action, const TUsbfsDevice& device) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", device.Number());
    const Uevent::TProperties properties = {{"ACTION", action},
                                            {"DEVPATH", device.DevPath()},
                                            {"SUBSYSTEM", "usb"},
                                            {"DEVTYPE", "usb_device"},
                                            {"DEVNAME", device.DevNode()},
                                            {"BUSNUM", "001"},
                                            {"DEVNUM", number},
                                            {"PRODUCT", "ffc/2/0"},
                                            {"SEQNUM", std::to_string(++Sequence)}};
    const int told = Uevent::Send(RootDir, Uevent::Message(properties, "usb", "usb_device"));
    if (Trace)
      std::fprintf(stderr, "virtual-g2-usbfs: uevent %s %s to %d monitors\n", action,
                   device.DevPath().c_str(), told);
  }

  static gboolean PlugInLater(gpointer data) {
    auto* bus = static_cast<TEmulatedBus*>(data);
    bus->ReplugTimer = 0;
    bus->PlugIn();
    return G_SOURCE_REMOVE;
  }

  UMockdevTestbed* Testbed;
  std::string RootDir;
  std::vector<std::unique_ptr<TUsbfsDevice>> Devices;
  std::vector<std::unique_ptr<TUsbfsDevice>> Vanished;
  std::unique_ptr<TG2DeviceModel> Unplugged;  // the G2 while its cable is out
  int NextDevNum = 2;
  uint64_t Sequence = 0;
  guint ReplugTimer = 0;
  bool Trace = false;
  UsbCapture::TCaptureWriter* Capture = nullptr;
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

guint Milliseconds(double seconds) { return static_cast<guint>(seconds * 1000 + 0.5); }

// What happens to the first G2 during the run: the panel, the cable, and the signals that work
// them. Gives the sources to remove once the command has ended.
std::vector<guint> WatchTheG2(const TOptions& options, TEmulatedBus& bus) {
  std::vector<guint> sources;
  if (options.Devices == 0) return sources;
  if (options.ReplugAfterSeconds >= 0)
    bus.ReplugAfterMs = std::max(1U, Milliseconds(options.ReplugAfterSeconds));
  auto panel = [](gpointer data) -> gboolean {
    static_cast<TEmulatedBus*>(data)->PanelChange();
    return G_SOURCE_CONTINUE;
  };
  sources.push_back(g_unix_signal_add(SIGUSR1, panel, &bus));
  sources.push_back(g_unix_signal_add(
      SIGUSR2,
      [](gpointer data) -> gboolean {
        static_cast<TEmulatedBus*>(data)->TogglePlug();
        return G_SOURCE_CONTINUE;
      },
      &bus));
  if (options.PanelEverySeconds > 0)
    sources.push_back(
        g_timeout_add(std::max(1U, Milliseconds(options.PanelEverySeconds)), panel, &bus));
  if (options.UnplugAfterSeconds >= 0)
    sources.push_back(g_timeout_add(
        Milliseconds(options.UnplugAfterSeconds),
        [](gpointer data) -> gboolean {
          static_cast<TEmulatedBus*>(data)->Unplug();
          return G_SOURCE_REMOVE;
        },
        &bus));
  return sources;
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
      const std::vector<guint> sources = WatchTheG2(options, bus);
      status = run.StopSignal != 0 ? 128 + run.StopSignal : RunCommand(options, bus.Root(), run);
      // One-shot sources that have fired are gone already.
      for (guint source : sources)
        if (GSource* found = g_main_context_find_source_by_id(nullptr, source))
          g_source_destroy(found);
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
