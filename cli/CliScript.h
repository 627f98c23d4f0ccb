// The command line of velorn-cli, parsed without running anything; its actions and scripts are
// the script language's (ScriptLanguage.h).
#pragma once

#include <string>
#include <vector>

#include "CaptureSession.h"
#include "ScriptLanguage.h"
#include "TerminalText.h"

struct TCliCommand {
  bool Sim = false;
  // Testing only, left out of the help: the virtual G2's faults switched on at random, from
  // this seed, for soak runs. Implies Sim.
  bool SimFaults = false;
  unsigned SimFaultSeed = 0;
  bool Inspect = false;
  std::string InspectFile;               // "-" for standard input
  std::vector<std::string> Expressions;  // the -e actions, in order
  bool HasScript = false;
  std::string ScriptFile;  // "-" for standard input
  bool HasState = false;
  std::string StateFile;
  bool Force = false;  // --state and --capture may replace a file
  bool Help = false;
  bool Version = false;
  bool Shell = false;  // a prompt for actions after the -e actions and the script
  TCliCaptureOptions Capture;
};

// Parses the arguments after the program name. false and a message on a usage error.
bool ParseArguments(const std::vector<std::string>& args, TCliCommand& command, std::string& error);

// --help: what the program does and one line for each action.
std::string HelpText();
// The actions, one line each, under the heading "Actions:"; as --help lists them.
std::string ActionsHelpText();
// After a usage error: the usage lines and where to find more.
std::string ShortUsageText();
