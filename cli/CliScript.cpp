#include "CliScript.h"

#include <cctype>

namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number from 0 to max; no sign, no other characters.
bool Number(std::string_view word, int max, int& value) {
  if (word.empty() || word.size() > 6) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= max;
}

// 0 to maxSlot, or A to D in either case.
bool Slot(std::string_view word, int maxSlot, int& slot) {
  if (word.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (c >= 'A' && c <= 'D') {
      slot = c - 'A';
      return true;
    }
  }
  return Number(word, maxSlot, slot);
}

struct TSyntax {
  const char* Name;
  TCliActionKind Kind;
  const char* Usage;
};

const TSyntax Syntax[] = {
    {"init-seq", TCliActionKind::InitSeq, "init-seq"},
    {"init", TCliActionKind::Init, "init"},
    {"version", TCliActionKind::Version, "version [SLOT]"},
    {"list", TCliActionKind::List, "list"},
    {"download", TCliActionKind::Download, "download SLOT [VERSION]"},
    {"upload", TCliActionKind::Upload, "upload SLOT FILE"},
    {"poll", TCliActionKind::Poll, "poll"},
    {"send", TCliActionKind::Send, "send HEX..."},
    {"select-slot", TCliActionKind::SelectSlot, "select-slot SLOT"},
    {"variation", TCliActionKind::Variation, "variation SLOT N"},
    {"perf-mode", TCliActionKind::PerfMode, "perf-mode 0|1"},
    {"init-mode", TCliActionKind::InitMode, "init-mode VERSION"},
    {"perf-settings", TCliActionKind::PerfSettings, "perf-settings VERSION"},
    {"patch-name", TCliActionKind::PatchName, "patch-name SLOT VERSION"},
    {"param", TCliActionKind::Param, "param SLOT LOCATION MODULE PARAMETER VALUE VARIATION"},
    {"note", TCliActionKind::Note, "note"},
};

}  // namespace

bool ParseAction(std::string_view line, const std::string& source, TCliAction& action,
                 std::string& error) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty()) {
    error = source + ": empty action";
    return false;
  }
  const TSyntax* syntax = nullptr;
  for (const TSyntax& s : Syntax)
    if (words[0] == s.Name) syntax = &s;
  if (!syntax) {
    error = source + ": unknown action \"" + std::string(words[0]) + "\"";
    return false;
  }
  action = TCliAction{};
  action.Kind = syntax->Kind;
  action.Source = source;
  const std::string usage = source + ": usage: " + syntax->Usage;
  const size_t argc = words.size() - 1;
  auto arg = [&](size_t i) { return words[i + 1]; };
  auto count = [&](size_t min, size_t max) {
    if (argc >= min && argc <= max) return true;
    error = usage;
    return false;
  };
  // Each check names the argument that is wrong.
  auto slot = [&](size_t i, int maxSlot) {
    int v = 0;
    if (Slot(arg(i), maxSlot, v)) {
      action.Numbers.push_back(v);
      return true;
    }
    error = source + ": bad slot \"" + std::string(arg(i)) + "\" (" +
            (maxSlot == 4 ? "0 to 4" : "0 to 3") + " or A to D)";
    return false;
  };
  auto number = [&](size_t i, const char* what, int max) {
    int v = 0;
    if (Number(arg(i), max, v)) {
      action.Numbers.push_back(v);
      return true;
    }
    error = source + ": bad " + what + " \"" + std::string(arg(i)) + "\" (0 to " +
            std::to_string(max) + ")";
    return false;
  };

  switch (action.Kind) {
    case TCliActionKind::InitSeq:
    case TCliActionKind::Init:
    case TCliActionKind::List:
    case TCliActionKind::Poll:
    case TCliActionKind::Note:
      return count(0, 0);
    case TCliActionKind::Version:
      if (!count(0, 1)) return false;
      if (argc == 0) {
        action.Numbers.push_back(4);
        return true;
      }
      return slot(0, 4);
    case TCliActionKind::Download:
      if (!count(1, 2) || !slot(0, 3)) return false;
      action.HasVersion = argc == 2;
      return argc == 1 || number(1, "version", 255);
    case TCliActionKind::Upload: {
      if (argc < 2) {
        error = usage;
        return false;
      }
      if (!slot(0, 3)) return false;
      // The file name is the rest of the line, so names with spaces work in scripts.
      const size_t start = static_cast<size_t>(arg(1).data() - line.data());
      std::string_view rest = line.substr(start);
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
        rest.remove_suffix(1);
      action.Text = std::string(rest);
      return true;
    }
    case TCliActionKind::Send: {
      const size_t start = static_cast<size_t>(words[0].data() - line.data()) + words[0].size();
      action.Text = std::string(line.substr(start));
      return true;
    }
    case TCliActionKind::SelectSlot:
      return count(1, 1) && slot(0, 3);
    case TCliActionKind::Variation:
      return count(2, 2) && slot(0, 3) && number(1, "variation", 7);
    case TCliActionKind::PerfMode:
      return count(1, 1) && number(0, "mode", 1);
    case TCliActionKind::InitMode:
    case TCliActionKind::PerfSettings:
      return count(1, 1) && number(0, "version", 255);
    case TCliActionKind::PatchName:
      return count(2, 2) && slot(0, 3) && number(1, "version", 255);
    case TCliActionKind::Param:
      return count(6, 6) && slot(0, 3) && number(1, "location", 255) && number(2, "module", 255) &&
             number(3, "parameter", 255) && number(4, "value", 255) && number(5, "variation", 255);
  }
  return false;
}

bool ParseScript(std::string_view text, std::vector<TCliAction>& actions, std::string& error) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    if (Words(line).empty()) continue;
    TCliAction action;
    if (!ParseAction(line, "script line " + std::to_string(lineNumber), action, error))
      return false;
    actions.push_back(std::move(action));
  }
  return true;
}

bool ParseArguments(const std::vector<std::string>& args, TCliCommand& command,
                    std::string& error) {
  command = TCliCommand{};
  if (!args.empty() && args[0] == "inspect") {
    if (args.size() != 2) {
      error = "inspect takes exactly one file";
      return false;
    }
    command.Inspect = true;
    command.InspectFile = args[1];
    return true;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        error = a + " needs an argument";
        return false;
      }
      target = args[++i];
      return true;
    };
    if (a == "--sim") {
      command.Sim = true;
    } else if (a == "-h" || a == "--help") {
      command.Help = true;
    } else if (a == "-e") {
      std::string expression;
      if (!value(expression)) return false;
      command.Expressions.push_back(std::move(expression));
    } else if (a == "--script") {
      if (command.HasScript) {
        error = "--script may be given once";
        return false;
      }
      if (!value(command.ScriptFile)) return false;
      command.HasScript = true;
    } else if (IsCaptureOption(a)) {
      if (!ParseCaptureOption(args, i, command.Capture, error)) return false;
    } else if (a == "--state") {
      if (command.HasState) {
        error = "--state may be given once";
        return false;
      }
      if (!value(command.StateFile)) return false;
      command.HasState = true;
    } else {
      error = "unknown argument \"" + a + "\"";
      return false;
    }
  }
  return true;
}

std::string UsageText() {
  std::string text =
      "usage: velorn-cli [--sim] [-e ACTION]... [--script FILE|-] [--state FILE]\n"
      "       velorn-cli inspect FILE\n" +
      CaptureUsageText() +
      "\n"
      "Opens the G2 (with --sim, the virtual G2), runs the -e actions and then the script's\n"
      "lines in order, and prints the log to standard output. '#' starts a comment in a\n"
      "script. --state writes the decoded performance and patches as JSON at exit. inspect\n"
      "decodes a patch file as an upload would send it and prints it as JSON.\n"
      "\n"
      "Actions:\n";
  for (const TSyntax& s : Syntax) text += std::string("  ") + s.Usage + "\n";
  text +=
      "\n"
      "SLOT is 0 to 3 or A to D (version also takes 4, the performance); numbers are\n"
      "decimal, 0 to 255; N is a variation 0 to 7.\n"
      "Exit status: 0 when every action ran, 1 when one failed, 2 for a usage error.\n";
  return text;
}
