// velorn-cli as a function: the whole program apart from main(), so tests can run it in-process
// on string streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "CliScript.h"
#include "Strings.h"

// The log lines as the window's log area shows them: one per line, bytes 0x80 to 0xFF as their
// Latin-1 characters in UTF-8. On a terminal the control characters (C0, DEL, U+0080 to U+009F)
// show as '.', since a terminal may act on them; elsewhere the lines stay byte-exact.
class TLogPrinter final : public TStrings {
 public:
  TLogPrinter(std::ostream& out, bool terminal) : Out(out), Terminal(terminal) {}
  void Add(const std::string& line) override;
  // Hands what was printed on at once, for a watch whose lines a reader waits for.
  void Flush();

 private:
  std::ostream& Out;
  bool Terminal;
};

struct TCliStreams {
  std::istream& In;   // serves "--script -" and "inspect -"
  std::ostream& Out;  // the log, --help, inspect's JSON
  std::ostream& Err;  // one line for each failure
  bool OutIsTerminal = false;
  bool InIsTerminal = false;  // velorn-cli without actions then opens its prompt
};

// The program: args without the program name. Returns the exit status.
int RunCli(const std::vector<std::string>& args, const TCliStreams& streams);
// The same, for output that is no terminal.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err);
