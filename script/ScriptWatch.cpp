#include "ScriptWatch.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

volatile sig_atomic_t Interrupted = 0;

void OnInterrupt(int) { Interrupted = 1; }

// Ctrl+C stops the watch, not the program, while the watch runs.
class TInterruptWatch {
 public:
  TInterruptWatch() {
    Interrupted = 0;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &Previous);
  }
  ~TInterruptWatch() { sigaction(SIGINT, &Previous, nullptr); }
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  struct sigaction Previous {};
};

}  // namespace

TActionResult WatchG2(TConsoleActions& actions, int seconds) {
  using Clock = std::chrono::steady_clock;
  TInterruptWatch interrupt;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (Interrupted == 0 && (seconds < 0 || Clock::now() < end)) {
    const Clock::time_point started = Clock::now();
    if (TActionResult result = actions.Poll(false); !result.Ok()) return result;
    // The system's library waits for a packet itself; the virtual G2 answers at once, and would
    // otherwise be asked as fast as it answers.
    Clock::time_point next = started + std::chrono::milliseconds(WatchPollMs);
    if (seconds >= 0) next = std::min(next, end);
    if (actions.WatchWait)
      actions.WatchWait(next);
    else
      WatchSleep(next);
  }
  return {};
}

void WatchSleep(std::chrono::steady_clock::time_point until) {
  using Clock = std::chrono::steady_clock;
  while (Interrupted == 0 && Clock::now() < until)
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
}
