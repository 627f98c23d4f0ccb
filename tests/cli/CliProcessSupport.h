// velorn-cli run as a process, as a user runs it, for the tests of its command line and files.
#pragma once

#include <string>
#include <vector>

namespace CliProcess {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The argument quoted for the shell.
std::string Quote(const std::string& arg);
// A path in the test program's own folder, removed when it ends.
std::string Temp(const std::string& name);
// velorn-cli with args, stdinText on its standard input.
TRun RunCliProcess(const std::vector<std::string>& args, const std::string& stdinText = "");

// A run that must fail: its status and the whole of standard error but for the usage lines.
struct TBadInput {
  std::vector<std::string> Args;
  std::string Stdin;
  int Status = 0;
  std::string Message;
};
// Runs each; a usage error (2) must also have written nothing to standard output.
void ExpectBadInputs(const std::vector<TBadInput>& cases);

}  // namespace CliProcess
