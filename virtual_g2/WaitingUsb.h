// The virtual G2 with the system library's sense of time: an interrupt read that finds nothing
// waits out its time-out before it says so, as a read of a real G2 that does not answer does.
// The plain virtual G2 never sleeps; this one is for what depends on the wait itself (the
// window's liveness during a request, its benchmarks, its screenshot of a long exchange).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "VirtualUsb.h"

class TWaitingUsb final : public TVirtualUsb {
 public:
  // Whether a read that finds nothing waits; off, this is the plain virtual G2.
  std::atomic<bool> Waits{true};
  // Every interrupt read so far, from whichever thread.
  std::atomic<int> InterruptReads{0};

  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) override {
    ++InterruptReads;
    const int result = TVirtualUsb::usb_interrupt_read(dev, ep, bytes, size, timeout);
    if (Waits && result == UsbTimeoutResult)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return result;
  }
};
