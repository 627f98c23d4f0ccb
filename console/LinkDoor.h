// The one door to the G2. The link (its TG2USBInterface, patches, seam and actions) lives on one
// worker thread that owns it; nobody else touches it. The window submits commands to one queue,
// each carrying its arguments as values taken when it was asked, and hears events back in the
// order the worker sent them: log lines in batches, the running request's title, a script's
// line, the link as copies the window owns, and each command's end. Nothing waits for the
// worker by spinning an event loop: a command's end is an event like the others.
//
// Stop ends the running command at its next transfer and drops the waiting ones; the window
// hears of their end at once, and the worker's own note of the Stop follows in the log when the
// transfer under way has ended.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleActions.h"
#include "G2_USB.h"
#include "TransferGate.h"

// A slot as the panel shows it.
struct TSlotView {
  bool HasPatch = false;
  int ActiveVariation = -1;  // -1: the patch has no description
  bool HasSettings = false;  // the patch's settings were decoded
  // The panel's fields only; empty where the decode left a variation out.
  std::vector<std::optional<TVariation>> Variations;
  bool HasName = false;  // the performance names the slot's patch
  std::string Name;
};

// The link as the window last heard of it, copied on the worker.
struct TLinkView {
  bool Active = false;
  std::string Bus, Device;  // where the open G2 sits, as the library names them
  std::array<TSlotView, 4> Slots;
  std::array<TG2USBInterface::TDownloadedPatch, 4> Downloads;
  int UpdatedSlot = -1;  // the slot whose patch was just decoded; -1 at a command's end
};

class TLinkDoor;

// What a command is given on the worker thread: the link, its actions and the log.
class TLinkSide {
 public:
  TG2USBInterface& G2() { return *Link; }
  TConsoleActions& Actions() { return *LinkActions; }
  TStrings& Log() { return Batch; }
  bool StopRequested() const;
  // Waits until the time or a Stop, whichever comes first; the log so far goes out first.
  void WaitUntil(std::chrono::steady_clock::time_point until);
  // What the running command is part of ("Script line 3"), for the status bar.
  void SetContext(const QString& context);
  // Drops the link and makes a fresh one that looks for the G2 on the busses again, as at the
  // program start; a failure to open it raises the link's exception.
  void Reopen();
  // Closes the G2 when it sits at one of the device nodes (".../001/002"); true if it did.
  bool CloseIfAt(const std::vector<QString>& nodes);

 private:
  friend class TLinkDoor;
  // The log as the link writes it, sent to the window in batches; the last title is kept.
  class TBatch final : public TStrings {
   public:
    void Add(const std::string& line) override;
    std::vector<std::string> Lines;
    std::string LastTitle;
    size_t RuleLength = 0;  // a title comes right after a rule of '=' as long as itself
  };

  TLinkSide(TLinkDoor& door, TLibUsb& usb);
  void FlushLog();
  void SendView(int updatedSlot = -1);
  void Run(uint64_t id, bool kept, const std::function<void(TLinkSide&)>& command);

  TLinkDoor& Door;
  TTransferGate Gate;
  TBatch Batch;
  std::unique_ptr<TG2USBInterface> Link;
  std::unique_ptr<TConsoleActions> LinkActions;
  uint64_t RunningId = 0;
  bool RunningKept = false;
  bool Holding = false;  // a test note sounds: its release goes out whatever happens
};

class TLinkDoor final : public QObject {
 public:
  enum class TEnd {
    Done,       // the command ran to its end
    Stopped,    // a Stop ended it, or dropped it before it began
    Failed,     // an exception left it; Error says what
    Unplugged,  // the G2 vanished under it; the log has the library's error
  };
  struct TEnding {
    TEnd End = TEnd::Done;
    std::string Error;
  };
  using TRun = std::function<void(TLinkSide&)>;
  using TDone = std::function<void(const TEnding&)>;
  struct TCommand {
    TRun Run;            // on the worker thread
    TDone Done;          // on the window's thread, once it ended
    bool Quiet = false;  // a background poll: never shown as running
    bool Kept = false;   // following the G2's cable: a Stop neither drops nor ends it
  };

  // The link calls usb (not owned; it outlives the door) on a thread of its own.
  TLinkDoor(TLibUsb& usb, QObject* parent);
  ~TLinkDoor() override;
  TLinkDoor(const TLinkDoor&) = delete;
  TLinkDoor& operator=(const TLinkDoor&) = delete;

  void Submit(TCommand command);
  // Ends the running command at its next transfer and drops the waiting ones; each is told it
  // stopped, now.
  void Stop();
  // Commands submitted and not yet ended, the running one among them.
  int Pending() const { return static_cast<int>(Open.size()); }
  // A command is submitted and not ended, or the worker still finishes a stopped one.
  bool Busy() const { return !Open.empty() || WorkerBusy; }
  // The command the worker runs is one the user asked for (not quiet, not stopped).
  bool ShowsRunning() const;

  // Events, on the window's thread, in the order the worker sent them.
  // title: the last request title the running command logged, empty before its first.
  std::function<void(const std::vector<std::string>& lines, const std::string& title)> OnLines;
  std::function<void(std::shared_ptr<TLinkView> view)> OnView;
  std::function<void(const QString& context)> OnContext;
  std::function<void()> OnStarted;  // a command the user asked for began
  std::function<void()> OnEnded;    // after any command's end and Done
  std::function<void()> OnIdle;     // nothing submitted, nothing running
  // Heard before OnIdle, by those who follow the door besides the window.
  void AddIdleListener(std::function<void()> listener) {
    IdleListeners.push_back(std::move(listener));
  }

 private:
  friend class TLinkSide;
  struct TQueued {
    uint64_t Id;
    bool Kept;
    TRun Run;
  };
  struct TOpen {
    TDone Done;
    bool Quiet;
    bool Kept;
  };
  // From the worker thread: runs event on the window's thread, after those sent before it.
  void Post(std::function<void()> event);
  void RunNext();
  void Started(uint64_t id);
  void Ended(uint64_t id, const TEnding& ending);
  void End(std::map<uint64_t, TOpen>::iterator open, const TEnding& ending);

  QThread Thread;
  QObject* WorkerContext;  // lives on the worker thread; commands are queued to it
  std::unique_ptr<TLinkSide> Side;
  std::mutex QueueLock;
  std::deque<TQueued> Queue;
  // Commands with a lower number are stopped, unless kept.
  std::atomic<uint64_t> StopBelow{0};
  // The window's side.
  uint64_t NextId = 1;
  std::map<uint64_t, TOpen> Open;
  std::vector<std::function<void()>> IdleListeners;
  uint64_t RunningId = 0;  // as the window last heard; 0 for none
  bool WorkerBusy = false;
};
