// The window while an action runs: what would start a second exchange is held back and run
// after it, in order; after a moment the status bar names the running request and its seconds
// and offers Stop (Esc does the same); Quit during an action stops it and then closes.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "LinkWorker.h"
#include "Strings.h"

class QLabel;
class QPushButton;
class QShortcut;
class QTimer;
class TfrmG2USBInterface;

// The log as the link writes it, passed on unchanged; the last title line is kept for the
// status bar.
class TTitleTap final : public TStrings {
 public:
  explicit TTitleTap(TStrings& log) : Log(log) {}
  void Add(const std::string& line) override;
  std::string LastTitle;

 private:
  TStrings& Log;
  size_t RuleLength = 0;  // a title comes right after a rule of '=' as long as itself
};

class TLiveRun final : public QObject {
 public:
  // Puts a worker in front of the window's USB library; the window's link reaches the library
  // through Library().
  explicit TLiveRun(TfrmG2USBInterface& window);
  ~TLiveRun() override;

  bool Busy() const { return Depth > 0; }
  // A handler asked for now comes from an event handled while a transfer waits: a user's, not
  // the running handler's own doing (whose changes run at once, as the Updating guard expects).
  bool MustDefer() const { return Worker->Waiting() || Pausing > 0; }
  // Around each handler the window runs.
  void Begin();
  void End();
  // A handler asked for while another runs: run after it, in order.
  void Defer(std::function<void()> handler) { Deferred.push_back(std::move(handler)); }
  // The library's calls run on the worker (true) or on the window's thread.
  void SetThreaded(bool value) { Worker->SetThreaded(value); }
  // Runs handler in the background (a watch's poll): never shown as running, and what the user
  // asks for meanwhile runs after it. Does nothing while an action runs.
  void RunQuietly(const std::function<void()>& handler);
  // Lets events flow for up to time while the running action waits of its own accord (a
  // script's watch between polls); what the user asks for meanwhile waits for the action.
  void Pause(std::chrono::milliseconds time);
  // What the running action is part of ("Script line 3"), shown before the request; cleared
  // when the action ends.
  void SetContext(const QString& context);
  // Ends the running action at its next transfer.
  void Stop();
  // Closes the window once the running action has ended.
  void CloseWhenIdle() { CloseAfter = true; }
  // True once a Stop ended the action: the window logs it.
  bool Stopped() const { return Worker->StopRequested(); }

  TStrings& Log() { return *Tap; }
  TLibUsb& Library() { return *Worker; }
  QString RunningText() const;

  std::unique_ptr<TTitleTap> Tap;
  QLabel* lRunning;
  QPushButton* bStop;

  // After this long a handler counts as a running action and the status bar shows it.
  static constexpr int ShowAfterMs = 150;

 private:
  void ShowRunning(bool running);
  void EnableExchanges(bool enabled);

  TfrmG2USBInterface& Window;
  std::unique_ptr<TLinkWorker> Worker;
  int Depth = 0;
  bool Shown = false;
  bool CloseAfter = false;
  bool Quiet = false;  // the running handler is a background one
  int Pausing = 0;
  QString Context;
  std::deque<std::function<void()>> Deferred;
  QElapsedTimer Clock;
  QTimer* Ticker;
  QShortcut* Escape;
};
