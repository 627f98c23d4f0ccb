// The command line and scripts of velorn-cli, parsed without running anything: a bad action,
// slot or number is found before a single message is sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CliCapture.h"

enum class TCliActionKind {
  InitSeq,       // init-seq
  Init,          // init
  Version,       // version [SLOT]
  List,          // list
  Download,      // download SLOT [VERSION]
  Upload,        // upload SLOT FILE
  Poll,          // poll
  Send,          // send HEX...
  SelectSlot,    // select-slot SLOT
  Variation,     // variation SLOT N
  PerfMode,      // perf-mode 0|1
  InitMode,      // init-mode VERSION
  PerfSettings,  // perf-settings VERSION
  PatchName,     // patch-name SLOT VERSION
  Param,         // param SLOT LOCATION MODULE PARAMETER VALUE VARIATION
  Note,          // note
};

struct TCliAction {
  TCliActionKind Kind = TCliActionKind::Init;
  std::vector<int> Numbers;  // the numeric arguments in order; a slot is 0 to 4
  bool HasVersion = false;   // download: a version was given (the last number)
  std::string Text;          // upload: the file; send: the hex text as typed
  std::string Source;        // where it came from, for messages: "-e 2", "script line 7"
};

struct TCliCommand {
  bool Sim = false;
  bool Inspect = false;
  std::string InspectFile;
  std::vector<std::string> Expressions;  // the -e actions, in order
  bool HasScript = false;
  std::string ScriptFile;  // "-" for standard input
  bool HasState = false;
  std::string StateFile;
  bool Help = false;
  TCliCaptureOptions Capture;
};

// Parses the arguments after the program name. false and a message on a usage error.
bool ParseArguments(const std::vector<std::string>& args, TCliCommand& command, std::string& error);

// Parses one action ("version 4", "send 0C 41 35 04"). source names it in error messages.
bool ParseAction(std::string_view line, const std::string& source, TCliAction& action,
                 std::string& error);

// Parses a script: one action a line, '#' starts a comment, blank lines are skipped. Appends to
// actions; on the first bad line returns false with a message that names the line.
bool ParseScript(std::string_view text, std::vector<TCliAction>& actions, std::string& error);

std::string UsageText();
