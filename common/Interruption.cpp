#include "Interruption.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t Caught = 0;

constexpr int Endings[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void Note(int signal) {
  Caught = signal;
  // Any of them, sent next, ends the program (signal() may be called in a handler).
  for (int ending : Endings) std::signal(ending, SIG_DFL);
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  // Calls in progress go on: a write to a pipe must not fail for it.
  action.sa_flags = SA_RESTART;
  for (int ending : Endings) sigaction(ending, &action, nullptr);
  // A reader that went away and a file grown past the size limit are failed writes, told and
  // handled as a full disk is, not endings that leave half-written files.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int Interruption() { return Caught; }
