#include "Interruption.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t Caught = 0;

extern "C" void Note(int signal) {
  Caught = signal;
  // Either signal, sent next, ends the program (signal() may be called in a handler).
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  // Calls in progress go on: a write to a pipe must not fail for it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Interruption() { return Caught; }
