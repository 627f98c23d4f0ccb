// SIGINT, SIGTERM and SIGHUP end a run cleanly: the first is only noted, and the program stops at
// its next safe point (between actions), closes its files whole and exits 128 + the signal. A
// second signal ends the program at once, for a run that waits on something that does not come.
// SIGPIPE and SIGXFSZ are ignored: the write that caused them fails, and is reported as such.
#pragma once

#include <streambuf>

void CatchInterruptions();

// 0, or the signal that asked the program to stop.
int Interruption();

// Waits until fd has something to read (or its end), looking for a signal that asks the program
// to stop every fifth of a second: a pipe or a device may never give anything, and a read that
// the system restarts after the signal would wait on. False when one came.
bool WaitForInput(int fd);

// Reads a descriptor (standard input) as a stream that ends when a signal asks the program to
// stop, however long the writer keeps the pipe open without writing; Interruption() then tells
// an interrupted end from a real one.
class TInterruptibleInput final : public std::streambuf {
 public:
  explicit TInterruptibleInput(int fd) : Fd(fd) {}

 protected:
  int_type underflow() override;

 private:
  int Fd;
  char Buffer[65536];
};
