// Saving patches from velorn-cli: save, backup and inspect's trailer check, run in-process on the
// virtual G2. The bytes that went over the wire are read back from the log's dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliRunner.h"

namespace {

namespace fs = std::filesystem;
using TJson = nlohmann::ordered_json;

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun RunInProcess(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  TRun run;
  run.Status = RunCli(args, in, out, err);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes of the first dump after the line `title`, then after the line `block` that follows
// it ("Send message", "Extended message").
std::string DumpAfter(const std::string& log, const std::string& title, const std::string& block) {
  size_t at = log.find("\n" + title + "\n");
  if (at == std::string::npos) return {};
  at = log.find("\n" + block + "\n", at);
  if (at == std::string::npos) return {};
  std::istringstream lines(log.substr(at + block.size() + 2));
  std::string line, bytes;
  // "000010 - 00 11 22 ... FF  chars": the offset, then up to 16 hex pairs.
  while (std::getline(lines, line) && line.size() > 9 && line.compare(6, 3, " - ") == 0) {
    for (size_t i = 9; i + 2 <= line.size() && i < 9 + 16 * 3 && line[i] != ' '; i += 3)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The body of a Velorn patch file: after the header's zero byte and the two format bytes, up to
// the two trailer bytes.
std::string FileBody(const std::string& file) {
  const size_t zero = file.find('\0');
  if (zero == std::string::npos || file.size() < zero + 5) return {};
  return file.substr(zero + 3, file.size() - zero - 5);
}

class CliSave : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::path(::testing::TempDir()) / ("velorn-save-" + std::to_string(getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string At(const std::string& name) const { return (Dir / name).string(); }

  fs::path Dir;
};

}  // namespace

TEST_F(CliSave, SavedFileHoldsTheDownloadedBodyAndUploadsItUnchanged) {
  const std::string file = At("kept.velpatch"), state = At("state.json");
  const TRun run = RunInProcess({"--sim", "-e", "init-seq", "-e", "save B " + file, "-e",
                                 "upload C " + file, "--state", state});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");

  const std::string saved = ReadFile(file);
  EXPECT_TRUE(saved.starts_with("Velorn patch file\r\nName: Glass Pad\r\nSlot: B\r\nVersion: "))
      << saved.substr(0, 60);
  const std::string body = FileBody(saved);
  ASSERT_GT(body.size(), 3u);
  EXPECT_EQ(body[0], '\x21');

  // The download reply: 01 09 version, the body, the CRC.
  const std::string reply =
      DumpAfter(run.Out, "Download, slot 1, patch_version 3", "Extended message");
  ASSERT_GE(reply.size(), body.size() + 5);
  EXPECT_EQ(reply.substr(3, reply.size() - 5), body);

  // The upload's frame ends with the name from the file name, its terminator, the body, the CRC.
  const std::string sent = DumpAfter(run.Out, "Upload, slot 2", "Send message");
  const std::string tail = std::string("kept", 5) + body;
  ASSERT_GE(sent.size(), tail.size() + 2);
  EXPECT_EQ(sent.substr(sent.size() - 2 - tail.size(), tail.size()), tail);

  // inspect decodes the file to the patch that --state shows for the slot.
  const TRun inspect = RunInProcess({"inspect", file});
  ASSERT_EQ(inspect.Status, 0) << inspect.Err;
  const TJson decoded = TJson::parse(inspect.Out);
  const TJson slots = TJson::parse(ReadFile(state))["Patches"];
  EXPECT_EQ(decoded["PatchName"], "kept");
  EXPECT_EQ(decoded["Patch"], slots[1]);
  EXPECT_EQ(decoded["Patch"], slots[2]);  // and the uploaded slot holds it too
}

// A file name whose bytes spell '.' in an overlong form is not UTF-8: upload sends its bytes as
// the Latin-1 name, inspect shows them as Latin-1, and a message escapes them.
TEST_F(CliSave, OverlongUtf8InAFileNameIsKeptAsLatin1) {
  const std::string seed = At("seed.velpatch");
  ASSERT_EQ(RunInProcess({"--sim", "-e", "download B", "-e", "save B " + seed}).Status, 0);
  const struct {
    std::string Bytes;  // between "ab" and "cd"
    std::string Utf8;   // the same bytes read as Latin-1
    std::string Shown;  // in a message
  } cases[] = {{"\xC0\xAE", "\xC3\x80\xC2\xAE", "\\xC0\\xAE"},
               {"\xE0\x80\xAE", "\xC3\xA0\xC2\x80\xC2\xAE", "\\xE0\\x80\\xAE"}};
  for (const auto& c : cases) {
    const std::string file = At("ab" + c.Bytes + "cd.velpatch");
    fs::copy_file(seed, file, fs::copy_options::overwrite_existing);
    const TRun upload = RunInProcess({"--sim", "-e", "upload C \"" + file + "\""});
    ASSERT_EQ(upload.Status, 0) << upload.Err;
    const std::string sent = DumpAfter(upload.Out, "Upload, slot 2", "Send message");
    EXPECT_NE(sent.find("ab" + c.Bytes + "cd" + std::string(1, '\0')), std::string::npos);

    const TRun inspect = RunInProcess({"inspect", file});
    ASSERT_EQ(inspect.Status, 0) << inspect.Err;
    EXPECT_EQ(TJson::parse(inspect.Out)["PatchName"], "ab" + c.Utf8 + "cd");

    const TRun missing = RunInProcess({"inspect", file + "x"});
    EXPECT_NE(missing.Err.find("ab" + c.Shown + "cd.velpatchx"), std::string::npos) << missing.Err;
  }
}

TEST_F(CliSave, SaveFailuresFollowTheStatusRulesAndLoseNothing) {
  const std::string existing = At("there.velpatch");
  WriteFile(existing, "keep me");
  struct TCase {
    std::string Action;
    std::string Err;
  };
  const std::vector<TCase> cases = {
      {"save A " + At("a.velpatch"),
       "velorn-cli: -e 1: save: slot A holds no downloaded patch; download it first\n"},
      {"download A\nsave A " + existing, "velorn-cli: script line 2: save: Cannot save \"" +
                                             existing +
                                             "\": the file exists and was left as it was.\n"},
      {"download A\nsave A " + At("no/such/folder.velpatch"),
       "velorn-cli: script line 2: save: Cannot save \"" + At("no/such/folder.velpatch") +
           "\": the folder \"" + At("no/such") + "\" cannot be used: No such file or directory.\n"},
      {"download A\nsave A /dev/full --force",
       "velorn-cli: script line 2: save: Cannot save \"/dev/full\": No space left on device.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action);
    const bool script = c.Action.find('\n') != std::string::npos;
    const std::string scriptFile = At("script.txt");
    if (script) WriteFile(scriptFile, c.Action + "\n");
    const TRun run = script ? RunInProcess({"--sim", "--script", scriptFile})
                            : RunInProcess({"--sim", "-e", c.Action});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, c.Err);
  }
  EXPECT_EQ(ReadFile(existing), "keep me");

  // --force replaces it; a name with spaces and no quotes is taken whole.
  const std::string spaced = At("a b.velpatch");
  WriteFile(spaced, "old");
  const TRun forced =
      RunInProcess({"--sim", "-e", "download D", "-e", "save D " + spaced + " --force"});
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_TRUE(ReadFile(spaced).starts_with("Velorn patch file\r\n"));
}

TEST_F(CliSave, BackupSavesEverySlotAndThePerformance) {
  // Slot A is given a name with a slash first: an upload through send, name "A/B".
  const std::string seed = At("seed.velpatch");
  ASSERT_EQ(RunInProcess({"--sim", "-e", "download A", "-e", "save A " + seed}).Status, 0);
  std::string upload = "send 28 53 37 00 00 00 41 2F 42 00";
  static const char Hex[] = "0123456789ABCDEF";
  for (unsigned char c : FileBody(ReadFile(seed)))
    upload += std::string(" ") + Hex[c >> 4] + Hex[c & 15];
  const std::string script = At("backup.txt"), folder = At("backup"), state = At("state.json");
  WriteFile(script, upload + "\nbackup " + folder + "\n");

  const TRun run = RunInProcess({"--sim", "--script", script, "--state", state});
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A_B.slot-A.velpatch", "Drum Kit.slot-D.velpatch",
                                             "Glass Pad.slot-B.velpatch",
                                             "Saw Lead.slot-C.velpatch", "performance.json"}));
  EXPECT_TRUE(ReadFile(fs::path(folder) / "A_B.slot-A.velpatch").find("Name: A/B\r\n") !=
              std::string::npos);
  const TJson saved = TJson::parse(ReadFile(fs::path(folder) / "performance.json"));
  EXPECT_EQ(saved, TJson::parse(ReadFile(state))["PerformanceSettings"]);

  // A second backup into the same folder keeps the files unless forced (slot A is named anew).
  const TRun again = RunInProcess({"--sim", "-e", "backup " + folder});
  EXPECT_EQ(again.Status, 1);
  EXPECT_EQ(again.Err,
            "velorn-cli: -e 1: backup: 4 files of the backup are there already and were left as "
            "they were (--force replaces them)\n");
  EXPECT_TRUE(ReadFile(fs::path(folder) / "A_B.slot-A.velpatch").find("Name: A/B\r\n") !=
              std::string::npos);
  EXPECT_EQ(RunInProcess({"--sim", "-e", "backup " + folder + " --force"}).Status, 0);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "Sub Bass.slot-A.velpatch"));
}

TEST_F(CliSave, InspectNotesADamagedTrailerAndStillDecodes) {
  const std::string file = At("d.velpatch");
  ASSERT_EQ(RunInProcess({"--sim", "-e", "download C", "-e", "save C " + file}).Status, 0);
  const std::string good = ReadFile(file);
  const TRun clean = RunInProcess({"inspect", file});
  EXPECT_EQ(clean.Status, 0);
  EXPECT_EQ(clean.Err, "");

  std::string damaged = good;
  damaged.back() ^= 0x01;
  WriteFile(file, damaged);
  const TRun run = RunInProcess({"inspect", file});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, clean.Out);  // decoded all the same
  EXPECT_NE(run.Err.find("velorn-cli: \"" + file + "\": the file's trailer "), std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("; the body may be damaged"), std::string::npos);
}

// A Velorn patch file whose trailer does not vouch for its body is not sent unasked: the refusal
// carries inspect's note, --force sends it, and a file without Velorn's header has no trailer
// to check and is sent as ever.
TEST_F(CliSave, UploadRefusesADamagedVelornFileUnlessForced) {
  const std::string file = At("d.velpatch"), foreign = At("foreign.bin");
  ASSERT_EQ(RunInProcess({"--sim", "-e", "download C", "-e", "save C " + file}).Status, 0);
  std::string bytes = ReadFile(file);
  WriteFile(foreign, "Version=2\r\n" + std::string(1, '\0') + "xx" + FileBody(bytes) + "zz");
  bytes.back() ^= 0x01;  // the body stays whole, so that a forced upload is accepted
  WriteFile(file, bytes);
  const TRun inspect = RunInProcess({"inspect", file});
  const std::string note = inspect.Err.substr(inspect.Err.find("\": ") + 3);
  ASSERT_TRUE(note.starts_with("the file's trailer ")) << inspect.Err;

  const TRun refused = RunInProcess({"--sim", "-e", "upload C " + file, "-e", "init"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "velorn-cli: -e 1: upload: \"" + file + "\" cannot be uploaded: " +
                             note.substr(0, note.size() - 1) + " (--force sends it anyway)\n");
  EXPECT_EQ(refused.Out.find("Upload, slot"), std::string::npos);
  EXPECT_NE(refused.Out.find("\nInit\n"), std::string::npos);  // the run goes on

  for (const std::vector<std::string>& sent :
       {std::vector<std::string>{"-e", "upload C " + file + " --force"},
        std::vector<std::string>{"-e", "upload C " + foreign}}) {
    std::vector<std::string> args{"--sim"};
    args.insert(args.end(), sent.begin(), sent.end());
    const TRun run = RunInProcess(args);
    EXPECT_EQ(run.Status, 0) << sent[1] << "\n" << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_NE(run.Out.find("Upload, slot 2"), std::string::npos) << sent[1];
  }
}
