#include "Interruption.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ios>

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
  // Calls in progress go on: a write to a pipe must not fail for it. Reads that may wait for
  // ever wait through WaitForInput instead.
  action.sa_flags = SA_RESTART;
  for (int ending : Endings) sigaction(ending, &action, nullptr);
  // A reader that went away and a file grown past the size limit are failed writes, told and
  // handled as a full disk is, not endings that leave half-written files.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int Interruption() { return Caught; }

bool WaitForInput(int fd) {
  pollfd wait{fd, POLLIN, 0};
  while (Interruption() == 0) {
    const int ready = ::poll(&wait, 1, 200);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // the read tells an error
  }
  return false;
}

TInterruptibleInput::int_type TInterruptibleInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    if (!WaitForInput(Fd)) return traits_type::eof();
    const ssize_t got = ::read(Fd, Buffer, sizeof Buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // An error is the stream's bad state, as the standard streams have it.
    if (got < 0) throw std::ios_base::failure("cannot read");
    if (got == 0) return traits_type::eof();
    setg(Buffer, Buffer, Buffer + got);
    return traits_type::to_int_type(*gptr());
  }
}
