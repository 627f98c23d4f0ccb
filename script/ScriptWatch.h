// The script language's watch: the G2's interrupt endpoint polled until a time is up or Ctrl+C,
// every message the G2 sends of its own accord logged as Poll G2 logs it.
#pragma once

#include <chrono>

#include "ConsoleActions.h"

// Polls the G2 every WatchPollMs until seconds have passed (negative: until Ctrl+C). Ctrl+C
// ends the watch as a clean stop and the program goes on; outside a watch it stays the
// terminal's. Fails at the first poll that fails as Poll G2 would.
// Between polls it waits through actions.WatchWait, or else WatchSleep.
TActionResult WatchG2(TConsoleActions& actions, int seconds);

// Sleeps until the time, or until Ctrl+C ends the watch.
void WatchSleep(std::chrono::steady_clock::time_point until);
