// The USB library's calls run on one worker thread, while the window's event loop goes on: the
// window repaints, moves and takes a Stop during a request to a G2 that does not answer. The
// link itself, its log and its events stay on the window's thread, so every exchange, its log
// lines and their order are what they were; only the waiting moved. One thread for all USB work:
// no locks around the library, and no second exchange, since the window holds back what would
// start one until the running one is done.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>

#include "ForwardingLibUsb.h"

// Raised at the next transfer after a Stop, on the window's thread, to end the running action.
class EStopRequested final : public std::exception {
 public:
  const char* what() const noexcept override { return "Stopped by the user."; }
};

class TLinkWorker final : public TForwardingLibUsb {
 public:
  // Runs library's calls (not owned; it outlives the worker) on the worker thread.
  explicit TLinkWorker(TLibUsb& library);
  ~TLinkWorker() override;
  TLinkWorker(const TLinkWorker&) = delete;
  TLinkWorker& operator=(const TLinkWorker&) = delete;

  // The next transfer raises EStopRequested instead of reaching the library; the one under way
  // finishes first. Cleared by ClearStop when the action has ended.
  void RequestStop() { Stopping = true; }
  bool StopRequested() const { return Stopping; }
  void ClearStop() { Stopping = false; }

  // Calls run on the calling thread while false: while the window is being built or torn down,
  // when no event may be handled in between.
  void SetThreaded(bool value) { Threaded = value; }
  // True while the window's thread waits for a call, handling events meanwhile.
  bool Waiting() const { return WaitDepth > 0; }

  // A transfer first checks for a Stop, at the boundary between transfers.
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override;
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override;

 private:
  // Runs call on the worker thread and keeps the window's events flowing until it is done.
  void Forward(const std::function<void()>& call) override;
  // Raises EStopRequested after a Stop.
  void StopHere(usb_dev_handle* dev);

  QThread Thread;
  QObject* Context;  // lives on the worker thread; calls are queued to it
  std::atomic<bool> Stopping{false};
  bool Threaded = false;
  int WaitDepth = 0;
};
