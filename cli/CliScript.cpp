/*
 * Turns the argument list into a TCliCommand and builds the usage and help texts, without running
 * anything. ParseArguments sets inspect apart first, then walks the other options from left to
 * right, and checks their combinations only when all of them are known, so their order does not
 * matter there. A refusal leaves its message in error and returns false, with command possibly
 * half filled. HelpText includes ActionsHelpText, whose lines come from the table of script
 * actions.
 */
#include "CliScript.h"

#include "CliTexts.h"
#include "SafeFile.h"

bool ParseArguments(const std::vector<std::string>& args, TCliCommand& command,
                    std::string& error) {
  // Resetting first lets a caller reuse command: no flag of an earlier parse, such as HasScript,
  // survives to refuse an option here.
  command = TCliCommand{};
  // The word counts only in first place and excludes all options: "inspect FILE --sim" is three
  // arguments and is refused.
  if (!args.empty() && args[0] == "inspect") {
    if (args.size() != 2) {
      error = CliTexts::InspectOneFile;
      return false;
    }
    command.Inspect = true;
    command.InspectFile = args[1];
    return true;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value, so the loop does not read it again as an option: "-e --sim" gives
    // the expression "--sim" and leaves Sim off.
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        error = a + CliTexts::NeedsArgument;
        return false;
      }
      target = args[++i];
      return true;
    };
    // The prompt takes the options of a run, before or after the word; its actions come from the
    // lines typed.
    if (a == "shell") {
      if (command.Shell) {
        error = a + CliTexts::OnlyOnce;
        return false;
      }
      command.Shell = true;
    } else if (a == "--sim") {
      command.Sim = true;
    } else if (a == "--sim-faults") {
      std::string seed;
      if (!value(seed)) return false;
      int number = 0;
      if (!ScriptNumber(seed, 999999, number)) {
        error = CliTexts::UnknownArgument + QuotedWord(seed);
        return false;
      }
      command.Sim = command.SimFaults = true;
      command.SimFaultSeed = static_cast<unsigned>(number);
    } else if (a == "-h" || a == "--help") {
      command.Help = true;
    } else if (a == "--version") {
      command.Version = true;
    } else if (a == "-e") {
      std::string expression;
      if (!value(expression)) return false;
      command.Expressions.push_back(std::move(expression));
    } else if (a == "--script") {
      // Tested before the value is taken, so a repeated --script without a file name is still
      // reported as repeated.
      if (command.HasScript) {
        error = a + CliTexts::OnlyOnce;
        return false;
      }
      if (!value(command.ScriptFile)) return false;
      command.HasScript = true;
    } else if (IsCaptureOption(a)) {
      if (!ParseCaptureOption(args, i, command.Capture, error)) return false;
    } else if (a == "--force") {
      command.Force = true;
    } else if (a == "--state") {
      if (command.HasState) {
        error = a + CliTexts::OnlyOnce;
        return false;
      }
      if (!value(command.StateFile)) return false;
      command.HasState = true;
    } else {
      error = CliTexts::UnknownArgument + QuotedWord(a);
      return false;
    }
  }
  // Options that would do nothing, or nothing sound, are refused before anything runs.
  if (command.Capture.Device.Given && command.Capture.ReplayFile.empty()) {
    error = CliTexts::ReplayDeviceAlone;
    return false;
  }
  if (command.Force && !command.HasState && command.Capture.CaptureFile.empty()) {
    error = CliTexts::ForceAlone;
    return false;
  }
  // Catches --sim-faults as well, since that option sets Sim.
  if (command.Sim && !command.Capture.ReplayFile.empty()) {
    error = CliTexts::SimWithReplay;
    return false;
  }
  // The state would replace the capture at the end of the run, or the capture the state.
  if (command.HasState && !command.Capture.CaptureFile.empty() &&
      NameTheSameFile(command.StateFile, command.Capture.CaptureFile)) {
    error = CliTexts::StateIsCapture + QuotedWord(command.StateFile);
    return false;
  }
  return true;
}

std::string ShortUsageText() {
  return std::string(CliTexts::Usage) + CaptureUsageLines() + CliTexts::MoreHelp;
}

std::string ActionsHelpText() {
  constexpr size_t Column = 27;  // where the help lines start
  std::string text = "Actions:\n";
  for (const TScriptActionEntry& entry : ScriptActions()) {
    // A usage of 20 characters gets 7 spaces, so its help starts at column 27; one of 26 gets 2
    // and pushes its help to the right.
    const std::string usage = "  " + entry.Usage();
    // One line for each action, however long its arguments: tools read the list line by line.
    text += usage + std::string(usage.size() + 2 <= Column ? Column - usage.size() : 2, ' ');
    text += std::string(entry.Help) + "\n";
  }
  return text;
}

std::string HelpText() {
  return std::string(CliTexts::Usage) + CaptureUsageLines() + CaptureHelpText() + "\n" +
         CliTexts::HelpIntro + "\n" + ActionsHelpText() + "\n" + CliTexts::HelpArguments;
}
