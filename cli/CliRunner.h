// velorn-cli as a function: the whole program apart from main(), so tests can run it in-process
// on string streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "CliScript.h"
#include "Strings.h"

class TG2USBInterface;

// The log lines as the window's log area shows them: one per line, bytes 0x80 to 0xFF as their
// Latin-1 characters in UTF-8.

class TLogPrinter final : public TStrings {
 public:
  explicit TLogPrinter(std::ostream& out) : Out(out) {}
  void Add(const std::string& line) override;

 private:
  std::ostream& Out;
};

// Runs one action as the window's control for it would. false when it failed; the reason went
// to err. Exceptions of the link pass through.
bool RunAction(TG2USBInterface& g2, TStrings& log, const TCliAction& action, std::ostream& err);

// The program: args without the program name; in serves "--script -". Returns the exit status.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err);
