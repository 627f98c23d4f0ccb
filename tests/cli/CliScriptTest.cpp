// Parsing of velorn-cli's command line and scripts, and the JSON of the decoded state.
#include <gtest/gtest.h>

#include <sstream>

#include "CliRunner.h"
#include "CliScript.h"
#include "StateJson.h"

namespace {

// Each row goes through ParseAction alone and its four results are compared. Slot letters and
// digits give the same index, so "download B" yields 1 and "patch-name C 9" yields 2, 9. An
// optional number that is left out is still stored, as -1, which keeps the positions in Numbers
// fixed: "download B" gives {1, -1}, not {1}.
TEST(CliScript, ParsesEveryActionWithItsArguments) {
  struct {
    const char* Line;
    const char* Name;
    // For upload the second number is the --force flag: 1 when given, -1 when not.
    std::vector<int> Numbers;
    // The file name without its quotes. Unquoted, it keeps its inner spaces, even double ones;
    // quoted, "--force" is a name and not the option. A '#' starts a comment only where a word
    // would start, so take#2.x stays whole.
    std::string Text;
    TByteBuffer Bytes;
  } cases[] = {
      {"init-seq", "init-seq", {}, "", {}},
      {"init", "init", {}, "", {}},
      {"version", "version", {-1}, "", {}},
      {"version c", "version", {2}, "", {}},
      {"version 4", "version", {4}, "", {}},
      {"list", "list", {}, "", {}},
      {"download B", "download", {1, -1}, "", {}},
      {"download 3 200", "download", {3, 200}, "", {}},
      {"upload D my  patch.velpatch", "upload", {3, -1}, "my  patch.velpatch", {}},
      {"upload A \"take #2.x\"", "upload", {0, -1}, "take #2.x", {}},
      {"upload A take#2.x # a comment", "upload", {0, -1}, "take#2.x", {}},
      {"upload B my patch.velpatch --force", "upload", {1, 1}, "my patch.velpatch", {}},
      {"upload B \"--force\"", "upload", {1, -1}, "--force", {}},
      {"poll", "poll", {}, "", {}},
      {"send 0c 41 35 04", "send", {}, "", {0x0C, 0x41, 0x35, 0x04}},
      {"send 0x0C 0X41 fF", "send", {}, "", {0x0C, 0x41, 0xFF}},
      {"select-slot a", "select-slot", {0}, "", {}},
      {"variation 1 7", "variation", {1, 7}, "", {}},
      {"perf-mode 0", "perf-mode", {0}, "", {}},
      {"init-mode 255", "init-mode", {255}, "", {}},
      {"perf-settings 1", "perf-settings", {1}, "", {}},
      {"patch-name C 9", "patch-name", {2, 9}, "", {}},
      {"  param 0 2 7 6 3 1  ", "param", {0, 2, 7, 6, 3, 1}, "", {}},
      {"note", "note", {}, "", {}},
  };
  for (const auto& c : cases) {
    TScriptAction action;
    std::string error;
    // Must be an ASSERT: the next line dereferences action.Entry, which has no known value after a
    // failed parse.
    ASSERT_TRUE(ParseAction(c.Line, "-e 1", action, error)) << c.Line << ": " << error;
    // Compares the characters; EXPECT_EQ on two const char* would compare the addresses.
    EXPECT_STREQ(action.Entry->Name, c.Name) << c.Line;
    EXPECT_EQ(action.Numbers, c.Numbers) << c.Line;
    EXPECT_EQ(action.Text, c.Text) << c.Line;
    EXPECT_EQ(action.Bytes, c.Bytes) << c.Line;
  }
}

// The messages are compared whole, so the wording, the range and the label in front are all fixed
// here. The ranges differ by action: version takes slot 4, download stops at 3. An empty quoted
// file name counts as no file and gives the usage line, and the escape byte in the last row must
// come back as the text \x1B, so that an error never sends it to the terminal.
TEST(CliScript, RejectsBadActionsSlotsNumbersAndBytesWithAClearMessage) {
  struct {
    const char* Line;
    const char* Message;
  } cases[] = {
      {"", "-e 2: empty action"},
      {"# only a comment", "-e 2: empty action"},
      {"dance", "-e 2: unknown action \"dance\""},
      {"Init", "-e 2: unknown action \"Init\""},
      {"init now", "-e 2: usage: init"},
      {"version 5", "-e 2: bad slot \"5\" (0 to 4 or A to D)"},
      {"version E", "-e 2: bad slot \"E\" (0 to 4 or A to D)"},
      {"download 4", "-e 2: bad slot \"4\" (0 to 3 or A to D)"},
      {"download", "-e 2: usage: download SLOT [VERSION]"},
      {"download A 256", "-e 2: bad version \"256\" (0 to 255)"},
      {"download A -1", "-e 2: bad version \"-1\" (0 to 255)"},
      {"download A 0x10", "-e 2: bad version \"0x10\" (0 to 255)"},
      {"upload A", "-e 2: usage: upload SLOT FILE [--force]"},
      {"upload A \"a\" b", "-e 2: usage: upload SLOT FILE [--force]"},
      {"upload A \"open", "-e 2: a double quote is not closed"},
      {"upload A \"\"", "-e 2: usage: upload SLOT FILE [--force]"},
      {"save A \"\" --force", "-e 2: usage: save SLOT FILE [--force]"},
      {"variation A 8", "-e 2: bad variation \"8\" (0 to 7)"},
      {"perf-mode 2", "-e 2: bad mode \"2\" (0 to 1)"},
      {"param 0 2 7 6 3", "-e 2: usage: param SLOT LOCATION MODULE PARAMETER VALUE VARIATION"},
      {"param 0 2 7 6 999999999 1", "-e 2: bad value \"999999999\" (0 to 255)"},
      {"send", "-e 2: usage: send HEX..."},
      {"send zz", "-e 2: bad hex byte \"zz\" (two hex digits, 0x allowed)"},
      {"send 0c 4", "-e 2: bad hex byte \"4\" (two hex digits, 0x allowed)"},
      {"send 0c,41", "-e 2: bad hex byte \"0c,41\" (two hex digits, 0x allowed)"},
      {"send 0x0C41", "-e 2: bad hex byte \"0x0C41\" (two hex digits, 0x allowed)"},
      {"dance\x1B[2J", "-e 2: unknown action \"dance\\x1B[2J\""},
  };
  for (const auto& c : cases) {
    TScriptAction action;
    std::string error;
    EXPECT_FALSE(ParseAction(c.Line, "-e 2", action, error)) << c.Line;
    EXPECT_EQ(error, c.Message) << c.Line;
  }
}

TEST(CliScript, EchoedTextIsCutAndItsControlCharactersEscaped) {
  EXPECT_EQ(EchoText("Caf\xC3\xA9 \xC3\x96l"), "Caf\xC3\xA9 \xC3\x96l");
  // The explicit length 6 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end after "a".
  EXPECT_EQ(EchoText(std::string("a\0b\tc\x7F", 6)), "a\\x00b\\x09c\\x7F");
  EXPECT_EQ(EchoText("\xC2\x9B"
                     "31m\xC2\xA0"),
            "\\u009B31m\xC2\xA0");  // C1 CSI, then NBSP
  EXPECT_EQ(EchoText("\x7F"
                     "ELF\xFF\xC3"),
            "\\x7FELF\\xFF\\xC3");  // no UTF-8
  // Overlong forms of '.' are no UTF-8: shown byte by byte, never as the character they spell.
  EXPECT_EQ(EchoText("a\xC0\xAE"
                     "b"),
            "a\\xC0\\xAEb");
  EXPECT_EQ(EchoText("a\xE0\x80\xAE"
                     "b"),
            "a\\xE0\\x80\\xAEb");
  // Unlike EchoText, TerminalName converts bytes that are not UTF-8 instead of escaping them: C0
  // becomes C3 80 and AE becomes C2 AE.
  EXPECT_EQ(TerminalName("a\xC0\xAE"), "a\xC3\x80\xC2\xAE");  // Latin-1 bytes: "À®"
  const std::string echo = EchoText(std::string(100000000, 'w'));
  EXPECT_EQ(echo, std::string(80, 'w') + "...");
  // A lone E9 is not valid UTF-8, so each is shown as the four characters \xE9: 80 * 4 = 320.
  // Exactly 80 characters still fit, so no "..." is added.
  EXPECT_EQ(EchoText(std::string(80, '\xE9')).size(), 320u);  // characters are counted, not bytes
}

TEST(CliScript, ScriptsSkipCommentsAndTheByteOrderMarkAndNameTheBadLine) {
  std::vector<TScriptAction> actions;
  std::string error;
  ASSERT_TRUE(
      ParseScript("\xEF\xBB\xBF# start-up\ninit\n\n   \nversion A  # slot A\r\n"
                  "upload B \"take #2.x\" # quoted\n",
                  actions, error))
      << error;
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[1].Numbers, std::vector<int>{0});
  EXPECT_EQ(actions[1].Source, "script line 5");
  EXPECT_EQ(actions[2].Text, "take #2.x");
  // '#' inside a word is part of it.
  EXPECT_FALSE(ParseScript("init\nsend 80#\n", actions, error));
  EXPECT_EQ(error, "script line 2: bad hex byte \"80#\" (two hex digits, 0x allowed)");

  actions.clear();
  EXPECT_FALSE(ParseScript("init\nlist\nversion 9\n", actions, error));
  EXPECT_EQ(error, "script line 3: bad slot \"9\" (0 to 4 or A to D)");
  EXPECT_FALSE(ParseScript("init\n\xEF\xBB\xBFinit\n", actions, error));  // only at the start
  // rfind from position 0 tests for a prefix only, leaving open how the byte order mark is echoed.
  EXPECT_EQ(error.rfind("script line 2: unknown action", 0), 0u);
  // Emptied first, so that the check below sees only what the empty script adds.
  actions.clear();
  EXPECT_TRUE(ParseScript("", actions, error));
  EXPECT_TRUE(actions.empty());

  // The longest send there is (an Init frame's payload goes unprefixed) makes the longest line;
  // one character more is refused unsplit.
  std::string longest = "send 0x80";
  // The first byte takes 9 characters with "send " and each further one 5, so N bytes make 9 + 5 *
  // (N - 1) characters. With the limit of 327659 that gives N = 65531, which is MaxFrameLength -
  // 4.
  for (size_t i = 1; i < G2::MaxFrameLength - 4; ++i) longest += " 0x5A";
  ASSERT_EQ(longest.size(), MaxScriptLineLength);
  ASSERT_TRUE(ParseScript("init\n" + longest + "\n", actions, error)) << error;
  EXPECT_EQ(actions.back().Bytes.size(), G2::MaxFrameLength - 4);
  // The extra character is a trailing space, which would not change the action: the limit applies
  // to the line as written, before any trimming.
  EXPECT_FALSE(ParseScript("init\n" + longest + " \n", actions, error));
  EXPECT_EQ(error,
            "script line 2: the line is longer than 327659 characters, the longest an action can "
            "be");
}

TEST(CliScript, CommandLine) {
  TCliCommand command;
  std::string error;
  // Repeated -e options are collected in the order given, whereas a second --script is refused
  // below. The "-" is stored as it stands.
  ASSERT_TRUE(ParseArguments(
      {"--sim", "-e", "init", "-e", "list", "--script", "-", "--state", "s.json"}, command, error));
  EXPECT_TRUE(command.Sim);
  EXPECT_EQ(command.Expressions, (std::vector<std::string>{"init", "list"}));
  EXPECT_EQ(command.ScriptFile, "-");
  EXPECT_EQ(command.StateFile, "s.json");
  ASSERT_TRUE(ParseArguments({"inspect", "a.velpatch"}, command, error));
  EXPECT_TRUE(command.Inspect);
  EXPECT_EQ(command.InspectFile, "a.velpatch");

  // In turn: options without their value, a repeated --script, an unknown option, inspect with no
  // file and with two, and an action name given without -e.
  const std::vector<std::string> bad[] = {
      {"-e"},      {"--script"}, {"--script", "a", "--script", "b"},
      {"--bogus"}, {"inspect"},  {"inspect", "a", "b"},
      {"list"}};
  for (const auto& args : bad) {
    EXPECT_FALSE(ParseArguments(args, command, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
  // The prompt's word may also follow the options, once.
  ASSERT_TRUE(ParseArguments({"--sim", "shell", "--state", "s.json"}, command, error)) << error;
  EXPECT_TRUE(command.Shell && command.Sim && command.HasState);
  EXPECT_FALSE(ParseArguments({"shell", "--sim", "shell"}, command, error));
  EXPECT_EQ(error, "shell may be given once");
}

TEST(CliScript, HelpHasOneLineForEachAction) {
  const std::string help = HelpText();
  for (const TScriptActionEntry& entry : ScriptActions()) {
    // The line break and indent in front and the two spaces behind tie the match to a whole usage
    // text; without the trailing spaces "init" would also match the line of "init-seq".
    const size_t at = help.find("\n  " + entry.Usage() + "  ");
    ASSERT_NE(at, std::string::npos) << entry.Name;
    // The search starts at at + 1 because at is itself the position of a line break.
    const size_t end = help.find('\n', at + 1);
    EXPECT_NE(help.substr(at, end - at).find(entry.Help), std::string::npos) << entry.Name;
    // Needed beside the check above, since find reports an empty string as found anywhere.
    EXPECT_FALSE(std::string(entry.Help).empty()) << entry.Name;
  }
}

// The log line is Latin-1 and both outputs are UTF-8. The pipe keeps every character, control
// characters included, so 85 becomes C2 85. The terminal gets one dot for each of 01, 1B, 7F, 85
// and 9B, while A0 and E9 are printable and pass.
TEST(CliLog, ControlCharactersReachATerminalAsDotsAndAPipeByteExact) {
  const std::string line("Pad\x01\x1B[2J\x7F\x85\x9B\xA0\xE9", 13);
  std::ostringstream pipe, terminal;
  TLogPrinter(pipe, false).Add(line);
  TLogPrinter(terminal, true).Add(line);
  EXPECT_EQ(pipe.str(), "Pad\x01\x1B[2J\x7F\xC2\x85\xC2\x9B\xC2\xA0\xC3\xA9\n");
  EXPECT_EQ(terminal.str(), "Pad..[2J...\xC2\xA0\xC3\xA9\n");
}

TEST(StateJson, NamesAreEscapedAndLatin1BecomesUtf8) {
  EXPECT_EQ(JsonString("Pad"), "\"Pad\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string("\x01\n\x1F\x7F", 4)), "\"\\u0001\\n\\u001F\\u007F\"");
  EXPECT_EQ(JsonString("Caf\xE9"), "\"Caf\xC3\xA9\"");
  // 85 is a control character and is escaped; A0 and FF are not, and become two UTF-8 bytes each.
  EXPECT_EQ(JsonString("\x85\xA0\xFF"), "\"\\u0085\xC2\xA0\xC3\xBF\"");
}

TEST(StateJson, FieldsComeInDeclarationOrderWithNullForEmptyEntries) {
  TPatch patch;
  // Init comes first because the lines below write through PatchDescription and the ModuleList
  // entries.
  patch.Init();
  patch.PatchDescription->ActiveVariation = 3;
  patch.ModuleList[1]->ModuleCount = 2;
  patch.ModuleList[1]->Modules.push_back(std::make_unique<TModule>());
  // An empty entry has to be printed as null and not left out, or the later modules would move up
  // one place in the array.
  patch.ModuleList[1]->Modules.push_back(nullptr);
  patch.ModuleList[1]->Modules[0]->Values = {1, 63};
  patch.PatchNotes = {0x41, 0xE9};
  const std::string json = PatchJson(patch);

  const char* keys[] = {"\"ModuleParameters\"", "\"PatchSettings\"",  "\"PatchDescription\"",
                        "\"MorphParameters\"",  "\"ModuleList\"",     "\"CableList\"",
                        "\"KnobList\"",         "\"ControllerList\"", "\"ModuleNames\"",
                        "\"ParamNames\"",       "\"MorphNames\"",     "\"UnknownChunk1\"",
                        "\"PatchNotes\""};
  // Each search starts where the last key was found, so a key printed too early is missed and
  // reported, just like an absent one.
  size_t at = 0;
  for (const char* key : keys) {
    const size_t found = json.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
    at = found;
  }
  EXPECT_NE(json.find("\"ActiveVariation\": 3"), std::string::npos);
  EXPECT_NE(json.find("\"Values\": [1, 63]"), std::string::npos);
  // The notes are written as byte values, not as text: 0x41 is 65 and 0xE9 is 233.
  EXPECT_NE(json.find("\"PatchNotes\": [65, 233]"), std::string::npos);
  EXPECT_NE(json.find("\"Flags\": [true, true, true, true, true, true, true]"), std::string::npos);
  EXPECT_NE(json.find("null"), std::string::npos);
  // No back-references: the morph labels' object ends without naming the settings.
  const size_t labels = json.find("\"MorphNames\": {");
  ASSERT_NE(labels, std::string::npos);
  // Looks only at the text from the key to the first closing brace, because "PatchSettings"
  // rightly appears elsewhere in the JSON.
  EXPECT_EQ(json.substr(labels, json.find('}', labels) - labels).find("PatchSettings"),
            std::string::npos);
  EXPECT_EQ(json.find("BitsConsumed"), std::string::npos);
  // Two locations, two elements.
  const size_t list = json.find("\"ModuleList\": [");
  ASSERT_NE(list, std::string::npos);
  EXPECT_NE(json.find("\"Morphs\": ["), std::string::npos);

  TPerformanceSettings performance;
  performance.Init();
  performance.Slots[2]->PatchName = "Drum \"Kit\"";
  const std::string perf = PerformanceJson(performance);
  // The name stands between PerfValue9 and PerfValue10, so sorting the keys or grouping the
  // numbered ones would fail here.
  EXPECT_LT(perf.find("\"PerfValue9\""), perf.find("\"PerformanceName\""));
  EXPECT_LT(perf.find("\"PerformanceName\""), perf.find("\"PerfValue10\""));
  EXPECT_NE(perf.find("\"PatchName\": \"Drum \\\"Kit\\\"\""), std::string::npos);
}

}  // namespace
