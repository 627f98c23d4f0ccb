// Parsing of velorn-cli's command line and scripts, and the JSON of the decoded state.
#include <gtest/gtest.h>

#include "CliScript.h"
#include "StateJson.h"

namespace {

TEST(CliScript, ParsesEveryActionWithItsArguments) {
  struct {
    const char* Line;
    TCliActionKind Kind;
    std::vector<int> Numbers;
    std::string Text;
  } cases[] = {
      {"init-seq", TCliActionKind::InitSeq, {}, ""},
      {"init", TCliActionKind::Init, {}, ""},
      {"version", TCliActionKind::Version, {4}, ""},
      {"version c", TCliActionKind::Version, {2}, ""},
      {"version 4", TCliActionKind::Version, {4}, ""},
      {"list", TCliActionKind::List, {}, ""},
      {"download B", TCliActionKind::Download, {1}, ""},
      {"download 3 200", TCliActionKind::Download, {3, 200}, ""},
      {"upload D my patch.pch2", TCliActionKind::Upload, {3}, "my patch.pch2"},
      {"poll", TCliActionKind::Poll, {}, ""},
      {"send 0c 41 35 04", TCliActionKind::Send, {}, " 0c 41 35 04"},
      {"send", TCliActionKind::Send, {}, ""},
      {"select-slot a", TCliActionKind::SelectSlot, {0}, ""},
      {"variation 1 7", TCliActionKind::Variation, {1, 7}, ""},
      {"perf-mode 0", TCliActionKind::PerfMode, {0}, ""},
      {"init-mode 255", TCliActionKind::InitMode, {255}, ""},
      {"perf-settings 1", TCliActionKind::PerfSettings, {1}, ""},
      {"patch-name C 9", TCliActionKind::PatchName, {2, 9}, ""},
      {"  param 0 2 7 6 3 1  ", TCliActionKind::Param, {0, 2, 7, 6, 3, 1}, ""},
      {"note", TCliActionKind::Note, {}, ""},
  };
  for (const auto& c : cases) {
    TCliAction action;
    std::string error;
    ASSERT_TRUE(ParseAction(c.Line, "-e 1", action, error)) << c.Line << ": " << error;
    EXPECT_EQ(action.Kind, c.Kind) << c.Line;
    EXPECT_EQ(action.Numbers, c.Numbers) << c.Line;
    EXPECT_EQ(action.Text, c.Text) << c.Line;
  }
  TCliAction download;
  std::string error;
  ASSERT_TRUE(ParseAction("download 0", "x", download, error));
  EXPECT_FALSE(download.HasVersion);
  ASSERT_TRUE(ParseAction("download 0 0", "x", download, error));
  EXPECT_TRUE(download.HasVersion);
}

TEST(CliScript, RejectsBadActionsSlotsAndNumbersWithAClearMessage) {
  struct {
    const char* Line;
    const char* Message;
  } cases[] = {
      {"", "-e 2: empty action"},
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
      {"upload A", "-e 2: usage: upload SLOT FILE"},
      {"variation A 8", "-e 2: bad variation \"8\" (0 to 7)"},
      {"perf-mode 2", "-e 2: bad mode \"2\" (0 to 1)"},
      {"param 0 2 7 6 3", "-e 2: usage: param SLOT LOCATION MODULE PARAMETER VALUE VARIATION"},
      {"param 0 2 7 6 999999999 1", "-e 2: bad value \"999999999\" (0 to 255)"},
  };
  for (const auto& c : cases) {
    TCliAction action;
    std::string error;
    EXPECT_FALSE(ParseAction(c.Line, "-e 2", action, error)) << c.Line;
    EXPECT_EQ(error, c.Message) << c.Line;
  }
}

TEST(CliScript, ScriptsSkipCommentsAndNameTheBadLine) {
  std::vector<TCliAction> actions;
  std::string error;
  ASSERT_TRUE(ParseScript("# start-up\ninit\n\n   \nversion A  # slot A\r\nsend 80 # init\n",
                          actions, error))
      << error;
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[1].Numbers, std::vector<int>{0});
  EXPECT_EQ(actions[1].Source, "script line 5");
  EXPECT_EQ(actions[2].Text, " 80 ");

  actions.clear();
  EXPECT_FALSE(ParseScript("init\nlist\nversion 9\n", actions, error));
  EXPECT_EQ(error, "script line 3: bad slot \"9\" (0 to 4 or A to D)");
  EXPECT_TRUE(ParseScript("", actions, error));
}

TEST(CliScript, CommandLine) {
  TCliCommand command;
  std::string error;
  ASSERT_TRUE(ParseArguments(
      {"--sim", "-e", "init", "-e", "list", "--script", "-", "--state", "s.json"}, command, error));
  EXPECT_TRUE(command.Sim);
  EXPECT_EQ(command.Expressions, (std::vector<std::string>{"init", "list"}));
  EXPECT_EQ(command.ScriptFile, "-");
  EXPECT_EQ(command.StateFile, "s.json");
  ASSERT_TRUE(ParseArguments({"inspect", "a.pch2"}, command, error));
  EXPECT_TRUE(command.Inspect);
  EXPECT_EQ(command.InspectFile, "a.pch2");

  const std::vector<std::string> bad[] = {
      {"-e"},      {"--script"}, {"--script", "a", "--script", "b"},
      {"--bogus"}, {"inspect"},  {"inspect", "a", "b"},
      {"list"}};
  for (const auto& args : bad) {
    EXPECT_FALSE(ParseArguments(args, command, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(StateJson, NamesAreEscapedAndLatin1BecomesUtf8) {
  EXPECT_EQ(JsonString("Pad"), "\"Pad\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string("\x01\n\x1F\x7F", 4)), "\"\\u0001\\n\\u001F\\u007F\"");
  EXPECT_EQ(JsonString("Caf\xE9"), "\"Caf\xC3\xA9\"");
  EXPECT_EQ(JsonString("\x85\xA0\xFF"), "\"\\u0085\xC2\xA0\xC3\xBF\"");
}

TEST(StateJson, FieldsComeInDeclarationOrderWithNullForEmptyEntries) {
  TPatch patch;
  patch.Init();
  patch.PatchDescription->ActiveVariation = 3;
  patch.ModuleList[1]->ModuleCount = 2;
  patch.ModuleList[1]->Modules.push_back(std::make_unique<TModule>());
  patch.ModuleList[1]->Modules.push_back(nullptr);
  patch.ModuleList[1]->Modules[0]->Values = {1, 63};
  patch.PatchNotes = {0x41, 0xE9};
  const std::string json = PatchJson(patch);

  const char* keys[] = {"\"ModuleParameters\"", "\"PatchSettings\"",  "\"PatchDescription\"",
                        "\"MorphParameters\"",  "\"ModuleList\"",     "\"CableList\"",
                        "\"KnobList\"",         "\"ControllerList\"", "\"ModuleNames\"",
                        "\"ParamNames\"",       "\"MorphNames\"",     "\"UnknownChunk1\"",
                        "\"PatchNotes\""};
  size_t at = 0;
  for (const char* key : keys) {
    const size_t found = json.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
    at = found;
  }
  EXPECT_NE(json.find("\"ActiveVariation\": 3"), std::string::npos);
  EXPECT_NE(json.find("\"Values\": [1, 63]"), std::string::npos);
  EXPECT_NE(json.find("\"PatchNotes\": [65, 233]"), std::string::npos);
  EXPECT_NE(json.find("\"Flags\": [true, true, true, true, true, true, true]"), std::string::npos);
  EXPECT_NE(json.find("null"), std::string::npos);
  // No back-references: the morph labels' object ends without naming the settings.
  const size_t labels = json.find("\"MorphNames\": {");
  ASSERT_NE(labels, std::string::npos);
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
  EXPECT_LT(perf.find("\"PerfValue9\""), perf.find("\"PerformanceName\""));
  EXPECT_LT(perf.find("\"PerformanceName\""), perf.find("\"PerfValue10\""));
  EXPECT_NE(perf.find("\"PatchName\": \"Drum \\\"Kit\\\"\""), std::string::npos);
}

}  // namespace
