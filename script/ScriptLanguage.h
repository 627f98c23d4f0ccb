// The script language of velorn-cli and of the window's Run script: one action a line, parsed
// without running anything, so that a bad action, slot or number is found before a single
// message is sent. The actions are one table (ScriptActions.cpp): a name, its arguments, a help
// line and what it runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleActions.h"
#include "G2Framing.h"
#include "Stream.h"

// The kinds of argument an action takes; each checks and reads its word its own way.
enum class TScriptArgKind {
  Slot,               // 0 to 3 or A to D
  SlotOrPerformance,  // 0 to 4 or A to D
  Byte,               // a decimal number 0 to 255
  Variation,          // 0 to 7
  Mode,               // 0 or 1
  File,               // a file name: one quoted word, or the rest of the line
  HexBytes,           // one or more hex byte pairs, 0x allowed; the rest of the line
  Force,              // the word --force, after a file; 1 when given, -1 when not
  Seconds,            // a whole number of seconds, 1 to 999999
  Patch,              // a patch file (one word), slot:A for the slot's last download or
                      // slot:A@previous for the one before it
};

struct TScriptArg {
  TScriptArgKind Kind;
  const char* Name;  // as the usage shows it: "SLOT", "VERSION"
  const char* What;  // as a message names it: "slot", "version"
  bool Optional = false;
};

struct TScriptAction;

struct TScriptActionEntry {
  const char* Name;
  std::vector<TScriptArg> Args;
  const char* Help;  // one line for --help
  std::function<TActionResult(TConsoleActions&, const TScriptAction&)> Run;

  std::string Usage() const;  // "download SLOT [VERSION]"
};

// A patch an action compares: a file, or one of a slot's last two downloads.
struct TScriptPatch {
  std::string File;  // empty for a slot's download
  int Slot = -1;
  bool Previous = false;
};

struct TScriptAction {
  const TScriptActionEntry* Entry = nullptr;
  std::vector<int> Numbers;  // the numeric arguments in order; -1 for an optional one not given
  std::string Text;          // a file name
  TByteBuffer Bytes;         // hex bytes
  std::vector<TScriptPatch> Patches;
  std::string Source;  // where it came from, for messages: "-e 2", "script line 7"
};

// Every action a script can name, in the order velorn-cli's --help lists them.
const std::vector<TScriptActionEntry>& ScriptActions();
// Runs a parsed action. The link's downloads are noted first, so that diff's slot:A@previous
// knows every download made before it.
TActionResult RunScriptAction(TConsoleActions& actions, const TScriptAction& action);
const TScriptActionEntry* FindScriptAction(std::string_view name);

// Splits a line into words: white space parts them, double quotes group a word with spaces,
// and '#' at the start of a word starts a comment that runs to the end of the line.
struct TScriptWord {
  std::string Text;  // without its quotes
  size_t Begin = 0;  // where it stands in the line, quotes included
  size_t End = 0;
  bool Quoted = false;
};
bool SplitWords(std::string_view line, std::vector<TScriptWord>& words, std::string& error);

// Parses one action ("version 4", "send 0C 41 35 04"). source names it in error messages.
bool ParseAction(std::string_view line, const std::string& source, TScriptAction& action,
                 std::string& error);

// The longest line an action can take: send with every byte a frame holds, each as " 0xNN".
inline constexpr size_t MaxScriptLineLength = 4 + (G2::MaxFrameLength - 4) * 5;

// Walks a script line by line: one action a line, '#' comments, blank lines skipped, a UTF-8
// byte-order mark at the start skipped. Each action is handed to onAction as it is parsed, so
// the script is never held twice; on the first bad line it returns false with a message that
// names the line. onAction returns false to stop.
bool WalkScript(std::string_view text, const std::function<bool(TScriptAction&)>& onAction,
                std::string& error);

// Parses a whole script into actions; for tests and the fuzzer.
bool ParseScript(std::string_view text, std::vector<TScriptAction>& actions, std::string& error);

// A decimal number from 0 to max; no sign, no other characters.
bool ScriptNumber(std::string_view word, int max, int& value);
// A word as messages quote it: in double quotes, safe to print on a terminal.
std::string QuotedWord(std::string_view word);
// What a script's action that did not get a full answer says, one line: where it stands, the
// action and why ("script line 3: save: slot C holds no downloaded patch; download it first");
// empty when it did.
std::string ActionFailure(const TScriptAction& action, const TActionResult& result);
