// velorn-cli's prompt: one action a line in the script language, run at once. At a terminal the
// line is edited with libedit, with a history kept in the user's XDG state folder and Tab
// completing action names, slots and file names; from a pipe the lines are read as they come.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CliScript.h"

class TCliLineReader {
 public:
  virtual ~TCliLineReader() = default;
  // The next line, without its line end; false at the end of the input (Ctrl+D).
  virtual bool ReadLine(std::string& line) = 0;
};

// libedit on the terminal: the prompt, line editing, the history file and completion.
std::unique_ptr<TCliLineReader> TerminalLineReader(const std::string& historyFile);
// Plain lines from a stream, no prompt.
std::unique_ptr<TCliLineReader> StreamLineReader(std::istream& in);

// Fills the editor's history from the history file, as the prompt does when it starts, and returns
// its entries, oldest first: the last 1000 lines no longer than an action may be.
std::vector<std::string> LoadCliHistory(const std::string& historyFile);

// $XDG_STATE_HOME/velorn/cli-history, or ~/.local/state/velorn/cli-history with the home from
// $HOME or else the password database; empty when there is no home at all (no history is kept).
std::string CliHistoryFile();

// What may complete the last word of lineToCursor (the line up to the cursor): action names
// and the shell's own words first, then what the action's argument at that place takes.
std::vector<std::string> CliShellCompletions(std::string_view lineToCursor);

struct TCliShellOutcome {
  int Refused = 0;  // lines that did not parse, told on err and not run
};

// Reads lines until the input ends or "quit"; "help" lists the actions. Every other line is
// parsed as a script line and handed to run.
TCliShellOutcome RunCliShell(TCliLineReader& reader,
                             const std::function<void(const TScriptAction&)>& run,
                             std::ostream& out, std::ostream& err);
