#include "ScriptWatch.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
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
  const bool replaying = static_cast<bool>(actions.RecordedPollNext);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      seconds < 0 ? Clock::time_point::max() : start + std::chrono::seconds(seconds);
  // A live watch whose capture times went astray (the wall clock set back) still ends.
  const Clock::time_point lastResort =
      seconds < 0 ? Clock::time_point::max() : end + std::chrono::seconds(10);
  constexpr int64_t Period = int64_t{WatchPollMs} * 1000;
  std::optional<int64_t> first;
  // A capture made outside the program (usbmon, the emulated bus) holds only when each poll was
  // sent, a little after the watch took its time. A live poll is therefore never started within
  // Margin of the time that decides whether another follows, so that a replay of such a capture
  // decides alike.
  constexpr auto Margin = std::chrono::milliseconds(WatchPollMs * 2 / 5);
  std::optional<Clock::time_point> firstStarted;
  auto wait = [&actions, replaying](Clock::time_point until) {
    if (actions.WatchWait)
      actions.WatchWait(until);
    else if (!replaying)
      WatchSleep(until);
  };
  while (Interrupted == 0) {
    // A replay ends where its recording went on with something else.
    if (replaying && !actions.RecordedPollNext()) break;
    if (!replaying && Clock::now() >= lastResort) break;
    if (!replaying && seconds >= 0 && firstStarted) {
      const Clock::time_point decisive =
          *firstStarted + std::chrono::seconds(seconds) - std::chrono::milliseconds(WatchPollMs);
      if (const Clock::time_point now = Clock::now();
          now >= decisive - Margin && now < decisive + Margin) {
        wait(decisive + Margin);
        continue;
      }
    }
    const Clock::time_point started = Clock::now();
    if (!firstStarted) firstStarted = started;
    if (TActionResult result = actions.Poll(false); !result.Ok()) return result;
    // Whether to poll again is decided by the capture's time of each poll when the run records
    // or replays one, so that a replay makes exactly the recording's polls; a decision by the
    // time of the check would hang on how soon after it each poll was sent.
    const int64_t steady =
        std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch()).count();
    const int64_t at = actions.PollTime ? actions.PollTime().value_or(steady) : steady;
    if (!first) first = at;
    if (seconds >= 0 && at - *first + Period >= int64_t{seconds} * 1'000'000) break;
    // The system's library waits for a packet itself; the virtual G2 answers at once, and would
    // otherwise be asked as fast as it answers.
    wait(std::min(started + std::chrono::milliseconds(WatchPollMs), end));
  }
  // The watch lasts its time, however soon its last poll came.
  if (Interrupted == 0 && seconds >= 0 && !replaying) wait(end);
  return {};
}

void WatchSleep(std::chrono::steady_clock::time_point until) {
  using Clock = std::chrono::steady_clock;
  while (Interrupted == 0 && Clock::now() < until)
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
}
