// velorn-cli, the headless console: the window's requests from the command line or a script,
// with the log on standard output.
#include <unistd.h>

#include <iostream>

#include "CliRunner.h"
#include "Interruption.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  CatchInterruptions();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Standard input may be a pipe whose writer never writes: the first signal ends the wait.
  TInterruptibleInput input(STDIN_FILENO);
  std::istream in(&input);
  return RunCli(args,
                {in, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, isatty(STDIN_FILENO) == 1});
}
