// The files velorn-cli reads and writes, tried as a hostile user would: what is not a patch file
// is refused unread, what is on disk is never lost, an interrupted run leaves whole files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CaptureReader.h"
#include "CliProcessSupport.h"

namespace {

using namespace CliProcess;
namespace fs = std::filesystem;

constexpr char EarlierRun[] = "earlier run";

// A fresh, empty folder of the test's own.
fs::path Folder(const std::string& name) {
  const fs::path folder = Temp(name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CliFiles, InputThatIsNoPatchFileOrRunsAwayIsRefusedEarly) {
  const fs::path folder = Folder("inputs");
  const std::string fifo = (folder / "fifo.bin").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = (folder / "large.bin").string();
  WriteFile(large, std::string(262145, 'x'));
  const std::string tooLarge =
      "The file is larger than 262144 bytes, the largest a patch file can be.";
  // A script larger than any that is held whole, made sparse: it is refused unread.
  const std::string hugeScript = (folder / "huge.txt").string();
  WriteFile(hugeScript, "");
  fs::resize_file(hugeScript, 67108865);
  // A script whose second line is longer than any action: the first line must not run.
  std::string runaway = "init\nsend";
  for (int i = 0; i < 120000; ++i) runaway += " 00";
  runaway += "\n";
  ExpectBadInputs({
      {{"inspect", "/dev/zero"}, "", 1, "velorn-cli: \"/dev/zero\": Not a regular file\n"},
      {{"inspect", fifo}, "", 1, "velorn-cli: \"" + fifo + "\": Not a regular file\n"},
      // A device is read as it is, not copied first: a copy of this one would never end.
      {{"capture-info", "/dev/zero"}, "", 1, "velorn-cli: /dev/zero: unknown file format\n"},
      // Looks regular, but waits for the kernel's messages and takes them from its log.
      {{"inspect", "/proc/kmsg"}, "", 1, "velorn-cli: \"/proc/kmsg\": Not a regular file\n"},
      {{"inspect", large}, "", 1, "velorn-cli: \"" + large + "\": " + tooLarge + "\n"},
      {{"inspect", "-"},
       std::string(300000, 'x'),
       1,
       "velorn-cli: standard input: " + tooLarge + "\n"},
      {{"inspect", "/nonexistent/\x1B[31mred"},
       "",
       1,
       "velorn-cli: \"/nonexistent/\\x1B[31mred\": No such file or directory\n"},
      {{"--sim", "-e", "upload A /dev/zero"},
       "",
       1,
       "velorn-cli: -e 1: upload: \"/dev/zero\" cannot be uploaded: Not a regular file\n"},
      {{"--sim", "-e", "upload A " + fifo},
       "",
       1,
       "velorn-cli: -e 1: upload: \"" + fifo + "\" cannot be uploaded: Not a regular file\n"},
      {{"--sim", "-e", "upload A " + large},
       "",
       1,
       "velorn-cli: -e 1: upload: \"" + large + "\" cannot be uploaded: " + tooLarge + "\n"},
      {{"--sim", "--script", hugeScript},
       "",
       1,
       "velorn-cli: cannot read the script \"" + hugeScript +
           "\": the file is larger than 67108864 bytes, the largest a script can be\n"},
      // A device without line ends is read no further than the longest line.
      {{"--sim", "--script", "/dev/zero"},
       "",
       2,
       "velorn-cli: script line 1: the line is longer than 327659 characters, the longest an "
       "action can be\n"},
      {{"--sim", "--script", "-"},
       runaway,
       2,
       "velorn-cli: script line 2: the line is longer than 327659 characters, the longest an "
       "action can be\n"},
  });
}

// The limits are exact: a patch file of the largest size and a script line of the longest action
// are taken, one byte more is refused, from a file and from standard input alike.
TEST(CliFiles, TheLargestPatchFileAndTheLongestScriptLineAreTakenAndOneByteMoreIsNot) {
  const fs::path folder = Folder("limits");
  const std::string saved = (folder / "saved.velpatch").string();
  TRun run = RunCliProcess({"--sim", "-e", "download A", "-e", "save A " + saved});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TRun expected = RunCliProcess({"inspect", saved});
  ASSERT_EQ(expected.Status, 0) << expected.Err;
  // A header line the reader skips pads the file to the size wanted.
  const std::string bytes = ReadFile(saved);
  const size_t firstLine = bytes.find("\r\n") + 2;
  const auto padded = [&](size_t size) {
    const std::string comment = "Comment: \r\n";
    return bytes.substr(0, firstLine) + comment.substr(0, 9) +
           std::string(size - bytes.size() - comment.size(), 'x') + "\r\n" +
           bytes.substr(firstLine);
  };
  const std::string tooLarge =
      "The file is larger than 262144 bytes, the largest a patch file can be.";
  for (const size_t size : {size_t{262144}, size_t{262145}}) {
    SCOPED_TRACE(size);
    const std::string file = (folder / ("padded-" + std::to_string(size) + ".velpatch")).string();
    WriteFile(file, padded(size));
    ASSERT_EQ(fs::file_size(file), size);
    const bool fits = size == 262144;
    for (const bool fromInput : {false, true}) {
      run = fromInput ? RunCliProcess({"inspect", "-"}, ReadFile(file))
                      : RunCliProcess({"inspect", file});
      EXPECT_EQ(run.Status, fits ? 0 : 1) << run.Err;
      // The same patch as saved; only its name, taken from the file's, differs.
      const auto decoded = [](const std::string& out) {
        return out.substr(std::min(out.size(), out.find('\n', out.find("\"PatchName\""))));
      };
      EXPECT_EQ(decoded(run.Out), fits ? decoded(expected.Out) : "");
      EXPECT_EQ(run.Err.find(tooLarge) != std::string::npos, !fits) << run.Err;
    }
    run = RunCliProcess({"--sim", "-e", "upload B " + file});
    EXPECT_EQ(run.Status, fits ? 0 : 1) << run.Err;
    EXPECT_EQ(run.Err.find(tooLarge) != std::string::npos, !fits) << run.Err;
  }

  constexpr size_t Longest = 327659;
  const std::string tooLong =
      "velorn-cli: script line 2: the line is longer than 327659 characters, the longest an "
      "action can be\n";
  for (const size_t length : {Longest, Longest + 1}) {
    SCOPED_TRACE(length);
    const std::string script = "version 4\n#" + std::string(length - 1, 'x') + "\nversion 0\n";
    const std::string file = (folder / "script.txt").string();
    WriteFile(file, script);
    for (const bool fromInput : {false, true}) {
      run = fromInput ? RunCliProcess({"--sim", "--script", "-"}, script)
                      : RunCliProcess({"--sim", "--script", file});
      if (length == Longest) {
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_NE(run.Out.find("Get patch version, slot 0"), std::string::npos);
      } else {
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err.substr(0, run.Err.find("usage: ")), tooLong);
        EXPECT_EQ(run.Out, "");  // not even the first line ran
      }
    }
  }
  fs::remove_all(folder);
}

// The state of an earlier run is replaced only by a run that opened a G2 and did all it was asked,
// and only with --force.
TEST(CliFiles, TheStateReplacesAFileOnlyWhenAskedAndOnlyAfterAWholeRun) {
  const fs::path folder = Folder("state");
  const std::string state = (folder / "good.json").string();
  WriteFile(state, "earlier run");

  // No G2 here: neither the state nor the capture is written, and each says so.
  const std::string capture = (folder / "none.pcap").string();
  TRun run = RunCliProcess({"-e", "init-seq", "--state", state, "--force", "--capture", capture});
  EXPECT_EQ(run.Status, 1);
  for (const auto& [what, file] : {std::pair{"state", state}, std::pair{"capture", capture}})
    EXPECT_NE(run.Err.find(std::string("velorn-cli: note: the ") + what + " was not written to \"" +
                           file + "\": no G2 was opened\n"),
              std::string::npos)
        << run.Err;
  EXPECT_EQ(ReadFile(state), "earlier run");

  // A run that opened the G2 but failed an action keeps the earlier state too.
  run =
      RunCliProcess({"--sim", "-e", "init-seq", "-e", "download A 7", "--state", state, "--force"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("velorn-cli: note: the state was not written to \"" + state +
                         "\": an action failed\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(ReadFile(state), "earlier run");

  run = RunCliProcess({"--sim", "-e", "init-seq", "--state", state});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "velorn-cli: Cannot save \"" + state + "\": the file exists and was left as it was.\n");
  EXPECT_EQ(run.Out, "");  // refused before anything was sent
  EXPECT_EQ(ReadFile(state), "earlier run");

  run = RunCliProcess({"--sim", "-e", "init-seq", "--state", state, "--force"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadFile(state).substr(0, 25), "{\n  \"PerformanceSettings\"");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"good.json"});
}

// The state and the capture of one run in the same file would have one replace the other at the
// end: a usage error before anything runs, whichever names reach the file. Writing one device
// twice loses nothing.
TEST(CliFiles, TheStateAndTheCaptureAreNeverOneFile) {
  const fs::path folder = Folder("same");
  const std::string file = (folder / "run.json").string(), link = (folder / "link.pcap").string();
  WriteFile(file, EarlierRun);
  fs::create_symlink("run.json", link);
  fs::create_directories(folder / "sub");
  const std::string fresh = (folder / "fresh.json").string();
  const std::string message = "velorn-cli: --state and --capture name the same file \"";
  std::vector<TBadInput> cases;
  for (const auto& [state, capture] : {std::pair{file, file},
                                       {link, file},
                                       {file, link},
                                       {fresh, (folder / "sub/../fresh.json").string()}})
    cases.push_back({{"--sim", "-e", "init", "--state", state, "--capture", capture, "--force"},
                     "",
                     2,
                     message + state + "\"\n"});
  cases.push_back(
      {{"--sim", "-e", "init", "--state", "/dev/null", "--capture", "/dev/null"}, "", 0, ""});
  ExpectBadInputs(cases);
  EXPECT_TRUE(ReadFile(file) == EarlierRun);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"link.pcap", "run.json", "sub"}));
  fs::remove_all(folder);
}

// A full disk, for every writer: nothing on it is lost, nothing half-written is left, and the
// message says so.
TEST(CliFiles, AFullFileSystemKeepsEveryOldFileAndLeavesNothingNew) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A capture with a downloaded patch in it, for --extract, made where there is room.
  const fs::path source = Folder("full-source");
  const std::string recorded = (source / "downloads.pcap").string();
  TRun run = RunCliProcess({"--sim", "-e", "init-seq", "-e", "download A", "--capture", recorded});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const fs::path folder = Folder("full");
  if (::mount("velorn-full", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  const std::string state = (folder / "state.json").string();
  const std::string saved = (folder / "saved.velpatch").string();
  const fs::path slots = folder / "slots", extracted = folder / "extracted";
  WriteFile(state, EarlierRun);
  WriteFile(saved, EarlierRun);
  fs::create_directories(slots);
  fs::create_directories(extracted);
  WriteFile((slots / "performance.json").string(), EarlierRun);
  // Filled to its last byte.
  const int filler = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  while (::write(filler, block.data(), 1) > 0) {
  }
  ::close(filler);

  struct TWriter {
    const char* Name;
    std::vector<std::string> Args;
    std::string Said;
  };
  const std::string noSpace = "No space left on device";
  const TWriter writers[] = {
      {"state",
       {"--sim", "-e", "init-seq", "--state", state, "--force"},
       "velorn-cli: Cannot save \"" + state + "\": " + noSpace +
           "; nothing on disk was changed.\n"},
      {"capture",
       {"--sim", "-e", "init-seq", "--capture", (folder / "session.pcap").string()},
       "velorn-cli: Cannot save \"" + (folder / "session.pcap").string() + "\": " + noSpace +
           "; nothing on disk was changed.\n"},
      {"save", {"--sim", "-e", "download A", "-e", "save A " + saved + " --force"}, noSpace},
      {"backup", {"--sim", "-e", "backup " + slots.string() + " --force"}, noSpace},
      {"extract", {"capture-info", recorded, "--extract", extracted.string()}, noSpace},
  };
  for (const TWriter& writer : writers) {
    SCOPED_TRACE(writer.Name);
    run = RunCliProcess(writer.Args);
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find(writer.Said), std::string::npos) << run.Err;
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"extracted", "filler", "saved.velpatch",
                                                       "slots", "state.json"}));
    for (const std::string& file : {state, saved, (slots / "performance.json").string()})
      EXPECT_TRUE(ReadFile(file) == EarlierRun) << file;
    EXPECT_EQ(Names(slots), std::vector<std::string>{"performance.json"});
    EXPECT_TRUE(fs::is_empty(extracted));
  }
  ::umount(folder.c_str());
  fs::remove_all(source);
}

// velorn-cli on a long script with a capture and a state into folder, both replacing the files
// of an earlier run, running until it is sent a signal.
struct TLongRun {
  pid_t Child = -1;
  std::string Script, ErrFile;
  int Out = -1;  // the read end of its standard output
};

// The size of the largest file the process has open in folder: its capture, unnamed as it is.
off_t OpenFileSize(pid_t pid, const fs::path& folder) {
  off_t largest = 0;
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    struct stat info {};
    if (fs::read_symlink(entry.path(), ignored).parent_path() == folder &&
        ::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      largest = std::max(largest, info.st_size);
  }
  return largest;
}

void Drain(int fd) {
  char buffer[65536];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Starts the run, with its file size limited to maxFileSize when that is not 0, and returns
// once its capture holds some records (or has stopped growing).
TLongRun StartLongRun(const fs::path& folder, off_t maxFileSize = 0) {
  TLongRun run{-1, Temp("long-script"), Temp("interrupted-stderr")};
  WriteFile((folder / "cap.pcap").string(), EarlierRun);
  WriteFile((folder / "state.json").string(), EarlierRun);
  // The writers of actions too: a patch saved and a backup made again and again.
  WriteFile((folder / "saved.velpatch").string(), EarlierRun);
  fs::create_directories(folder / "slots");
  WriteFile((folder / "slots/performance.json").string(), EarlierRun);
  std::string lines = "init-seq\ndownload A\n";
  const std::string saves = "save A \"" + (folder / "saved.velpatch").string() +
                            "\" --force\nbackup \"" + (folder / "slots").string() + "\" --force\n";
  for (int i = 0; i < 200000; ++i)
    lines += (i % 100 == 50 ? saves : "") + "version 0\nvariation A 1\n";
  WriteFile(run.Script, lines);
  int out[2];
  if (::pipe(out) != 0) return run;
  run.Child = ::fork();
  if (run.Child == 0) {
    const rlimit limit{static_cast<rlim_t>(maxFileSize), static_cast<rlim_t>(maxFileSize)};
    if (::dup2(out[1], STDOUT_FILENO) < 0 || !std::freopen(run.ErrFile.c_str(), "w", stderr) ||
        (maxFileSize != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0))
      ::_exit(99);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(VELORN_CLI, VELORN_CLI, "--sim", "--script", run.Script.c_str(), "--capture",
            (folder / "cap.pcap").c_str(), "--state", (folder / "state.json").c_str(), "--force",
            nullptr);
    ::_exit(98);
  }
  ::close(out[1]);
  run.Out = out[0];
  ::fcntl(run.Out, F_SETFL, O_NONBLOCK);
  // A write that would pass the size limit is cut at it, and the next one fails.
  const off_t wanted = maxFileSize != 0 ? maxFileSize : 200000;
  for (int i = 0; i < 20000 && OpenFileSize(run.Child, folder) < wanted; ++i) {
    Drain(run.Out);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return run;
}

// Ends the run with signal (SIGPIPE: by closing its standard output); returns its exit status
// (-1 when a signal ended it), and its standard error in err.
int Interrupt(const TLongRun& run, int signal, std::string& err) {
  if (signal == SIGPIPE)
    ::close(run.Out);
  else
    ::kill(run.Child, signal);
  int status = 0;
  // Its log is read as it comes until it ends, as a terminal would.
  while (::waitpid(run.Child, &status, WNOHANG) == 0) {
    if (signal != SIGPIPE) Drain(run.Out);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (signal != SIGPIPE) ::close(run.Out);
  err = ReadFile(run.ErrFile);
  std::remove(run.ErrFile.c_str());
  std::remove(run.Script.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the capture as every reader does: whole, with nothing noted.
void ExpectWholeCapture(const std::string& capture) {
  const UsbCapture::TCapture read = UsbCapture::ReadCapture(capture);
  EXPECT_EQ(read.Note, "");
  EXPECT_GT(read.Records.size(), 1000u);

  TRun info = RunCliProcess({"capture-info", capture});
  EXPECT_EQ(info.Status, 0) << info.Err;
  EXPECT_EQ(info.Err, "");
  TRun replay = RunCliProcess({"--replay", capture, "-e", "init-seq", "-e", "version 0"});
  EXPECT_EQ(replay.Status, 0) << replay.Err;
  if (std::system("command -v tshark >/dev/null 2>&1") == 0) {
    const std::string tsharkErr = Temp("tshark-stderr");
    const int raw =
        std::system(("tshark -r " + Quote(capture) + " >/dev/null 2>" + Quote(tsharkErr)).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
    EXPECT_EQ(ReadFile(tsharkErr).find("cut short"), std::string::npos) << ReadFile(tsharkErr);
    std::remove(tsharkErr.c_str());
  }
}

// Each file is the earlier run's (where that may be) or a whole patch file.
void ExpectEarlierOrWholePatches(const std::vector<std::string>& files, bool mayBeEarlier = true) {
  for (const std::string& file : files) {
    if (mayBeEarlier && ReadFile(file) == EarlierRun) continue;
    const TRun inspect = RunCliProcess({"inspect", file});
    EXPECT_EQ(inspect.Status, 0) << file << ": " << inspect.Err;
  }
}

// However a run ends, every file is whole: the capture of what was done, or the file of before;
// the state of an earlier run is replaced only by a run that did all it was asked; and nothing
// of the run is left in the folder but its files.
TEST(CliFiles, EveryEndingLeavesEveryFileWhole) {
  struct TEnding {
    const char* Name;
    int Signal;
    off_t MaxFileSize;
    int Status;
    std::string Err;  // the whole of standard error; with "..." at its end, how it starts
    bool NewCapture;  // else the earlier capture stays
  };
  const std::string stateNote = "velorn-cli: note: the state was not written to \"";
  const TEnding endings[] = {
      {"SIGINT", SIGINT, 0, 130, "velorn-cli: interrupted\n", true},
      {"SIGTERM", SIGTERM, 0, 143, "velorn-cli: interrupted\n", true},
      {"SIGHUP", SIGHUP, 0, 129, "velorn-cli: interrupted\n", true},
      {"closed output", SIGPIPE, 0, 1, stateNote + "...", true},
      {"file size limit", SIGINT, 100000, 130, "velorn-cli: Cannot save \"...", false},
      {"kill -9", SIGKILL, 0, -1, "", false},
  };
  for (const TEnding& ending : endings) {
    SCOPED_TRACE(ending.Name);
    const fs::path folder = Folder("ending");
    std::string err;
    ASSERT_EQ(Interrupt(StartLongRun(folder, ending.MaxFileSize), ending.Signal, err),
              ending.Status)
        << err;
    if (ending.Err.ends_with("..."))
      EXPECT_EQ(err.substr(0, ending.Err.size() - 3), ending.Err.substr(0, ending.Err.size() - 3));
    else
      EXPECT_EQ(err, ending.Err);
    ASSERT_EQ(Names(folder),
              (std::vector<std::string>{"cap.pcap", "saved.velpatch", "slots", "state.json"}));
    EXPECT_TRUE(ReadFile((folder / "state.json").string()) == EarlierRun);
    ExpectEarlierOrWholePatches({(folder / "saved.velpatch").string()});
    // A backup is all its files or none of them. Only kill -9 can stop one between putting its
    // files in place and removing the ones they replaced, which then stay under hidden names.
    std::vector<std::string> slots = Names(folder / "slots");
    if (ending.Signal == SIGKILL)
      std::erase_if(slots, [](const std::string& name) { return name.starts_with('.'); });
    if (ReadFile((folder / "slots/performance.json").string()) == EarlierRun) {
      EXPECT_EQ(slots, std::vector<std::string>{"performance.json"});
    } else {
      ASSERT_EQ(slots.size(), 5u);
      for (const std::string& name : slots)
        if (name != "performance.json")
          ExpectEarlierOrWholePatches({(folder / "slots" / name).string()}, false);
    }
    if (ending.NewCapture)
      ExpectWholeCapture((folder / "cap.pcap").string());
    else
      EXPECT_TRUE(ReadFile((folder / "cap.pcap").string()) == EarlierRun);
  }
}

// A file that appears under the capture's name while the run writes it is not replaced unless
// asked: the run says so, and both files of the two writers stay whole.
TEST(CliFiles, AFileThatAppearsWhileTheCaptureIsWrittenIsKept) {
  const fs::path folder = Folder("appeared");
  const std::string capture = (folder / "new.pcap").string();
  const std::string script = Temp("appeared-script");
  // A watch keeps the run going for two seconds however fast the machine answers.
  WriteFile(script, "init-seq\nwatch 2\nversion 0\n");
  // The second writer puts its file in place while the first is still running.
  const std::string command = Quote(VELORN_CLI) + " --sim --script " + Quote(script) +
                              " --capture " + Quote(capture) + " >/dev/null 2>" +
                              Quote(Temp("appeared-err")) + " & sleep 0.3; printf other > " +
                              Quote(capture) + "; wait $!";
  const int raw = std::system(("sh -c " + Quote(command)).c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(ReadFile(Temp("appeared-err")), "velorn-cli: Cannot save \"" + capture +
                                                "\": the file exists and was left as it was.\n");
  EXPECT_EQ(ReadFile(capture), "other");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"new.pcap"});
  std::remove(script.c_str());
  std::remove(Temp("appeared-err").c_str());
}

}  // namespace

namespace {

// The child has taken SIGINT over and sleeps waiting for input. A loaded machine may take longer
// than usual to get there, and a signal sent before would end the run the default way.
bool WaitsForInput(pid_t child) {
  const std::string proc = "/proc/" + std::to_string(child);
  std::ifstream status(proc + "/status");
  bool takesSigint = false;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      takesSigint = (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  std::ifstream stat(proc + "/stat");
  std::string statLine;
  std::getline(stat, statLine);
  const size_t nameEnd = statLine.rfind(')');
  const bool sleeping = nameEnd != std::string::npos && nameEnd + 2 < statLine.size() &&
                        statLine[nameEnd + 2] == 'S';
  // Where the kernel shows it, the sleep is the wait's poll.
  std::ifstream wchanFile(proc + "/wchan");
  std::string wchan;
  std::getline(wchanFile, wchan);
  const bool inPoll = wchan.empty() || wchan == "0" || wchan.find("poll") != std::string::npos;
  return takesSigint && sleeping && inPoll;
}

// A script, a patch or a capture from a pipe that no program writes, and the prompt reading such
// a pipe, are waited on, but the first SIGINT ends the wait: the run says so and exits 130, the
// state of before is kept and the capture is whole.
TEST(CliFiles, AWaitForInputEndsAtTheFirstSignal) {
  const fs::path folder = Folder("waiting");
  const std::string fifo = (folder / "input.fifo").string(), err = Temp("waiting-err");
  const std::string state = (folder / "state.json").string(), cap = (folder / "cap.pcap").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct TWait {
    std::vector<std::string> Args;
    bool FromInput;  // standard input is the pipe, held open by a writer that sends nothing
  };
  const TWait waits[] = {
      {{"--sim", "--script", fifo}, false},
      {{"--sim", "--script", "-"}, true},
      {{"inspect", "-"}, true},
      {{"capture-info", "-"}, true},
      {{"capture-info", fifo}, false},
      {{"--sim", "--capture", cap, "--state", state, "--force", "shell"}, true},
  };
  for (const TWait& wait : waits) {
    SCOPED_TRACE(wait.Args[wait.Args.size() - 2] + " " + wait.Args.back());
    WriteFile(state, EarlierRun);
    std::remove(cap.c_str());
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr) ||
          ::dup2(wait.FromInput ? input[0] : ::open("/dev/null", O_RDONLY), STDIN_FILENO) < 0)
        ::_exit(99);
      std::vector<char*> argv{const_cast<char*>(VELORN_CLI)};
      for (const std::string& arg : wait.Args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(VELORN_CLI, argv.data());
      ::_exit(98);
    }
    ::close(input[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 2000 && !WaitsForInput(child); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGINT);
    int status = 0;
    // It looks every fifth of a second; ten seconds leave room for a loaded machine.
    for (int i = 0; i < 10000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool waitedOn = ::waitpid(child, &status, WNOHANG) == 0;
    if (waitedOn) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ::close(input[1]);
    EXPECT_FALSE(waitedOn) << "the run went on waiting after SIGINT";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 130);
    EXPECT_EQ(ReadFile(err), "velorn-cli: interrupted\n");
    EXPECT_TRUE(ReadFile(state) == EarlierRun);
    if (fs::exists(cap)) {
      EXPECT_EQ(UsbCapture::ReadCapture(cap).Note, "");
    }
    EXPECT_EQ(fs::exists(cap), wait.Args.back() == "shell");
  }
  std::remove(err.c_str());
  fs::remove_all(folder);
}

}  // namespace
