// velorn-cli's prompt: what Tab offers, the session in-process on string streams, and the real
// program at a pseudo-terminal with libedit's completion and history.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CliRunner.h"
#include "CliShell.h"
#include "TestFolder.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

fs::path TempFolder(const std::string& name) {
  const fs::path folder = ProgramTestFolder() / ("shell-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The actions whose names start with prefix, in the table's order.
Strings ActionsStartingWith(const std::string& prefix) {
  Strings names;
  for (const TScriptActionEntry& entry : ScriptActions())
    if (std::string_view(entry.Name).starts_with(prefix)) names.push_back(entry.Name);
  return names;
}

TEST(CliShellCompletion, OffersWhatTheWordAtTheCursorMayBe) {
  ASSERT_GT(ActionsStartingWith("p").size(), 1u);  // a prefix that more than one action shares
  const fs::path files = TempFolder("completion");
  fs::create_directories(files / "patches");
  std::ofstream(files / "pad.velpatch") << "x";
  std::ofstream(files / "pan.velpatch") << "x";
  std::ofstream(files / ".hidden") << "x";
  const std::string f = files.string() + "/";
  struct TCase {
    std::string Line;
    Strings Expected;
  };
  const TCase cases[] = {
      {"ver", {"version"}},
      {"p", ActionsStartingWith("p")},
      {"q", {"quit"}},
      {"version ", {"A", "B", "C", "D", "4"}},
      {"download c", {"C"}},
      {"variation A ", {"0", "1", "2", "3", "4", "5", "6", "7"}},
      {"perf-mode 1", {"1"}},
      {"init-mode ", {}},
      {"send 01 ", {}},
      {"bogus ", {}},
      {"upload A " + f + "pa", {f + "pad.velpatch", f + "pan.velpatch", f + "patches/"}},
      {"upload A " + f + "pad", {f + "pad.velpatch"}},
      {"upload A " + f + ".", {f + ".hidden"}},
      {"save B " + f + "pad.velpatch ", {"--force"}},
      {"backup " + f + "pat", {f + "patches/"}},
      {"note ", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(CliShellCompletions(c.Line), c.Expected);
  }
  // Every action is offered on an empty line, with help and quit.
  const Strings all = CliShellCompletions("");
  EXPECT_EQ(all.size(), ScriptActions().size() + 2);
  EXPECT_EQ(all.back(), "quit");
  fs::remove_all(files);
}

struct TSession {
  int Status;
  std::string Out, Err;
};

TSession Session(const Strings& args, const std::string& lines) {
  std::istringstream in(lines);
  std::ostringstream out, err;
  const int status = RunCli(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(CliShell, RunsEachLineAndSumsTheStatusOverTheSession) {
  // The same actions as a script give the same log.
  const std::string actions = "init\n# a comment\n\nversion 4\n";
  std::istringstream none;
  std::ostringstream scriptOut, scriptErr;
  const fs::path folder = TempFolder("session");
  const std::string script = (folder / "actions.txt").string();
  std::ofstream(script) << actions;
  ASSERT_EQ(RunCli({"--sim", "--script", script}, none, scriptOut, scriptErr), 0);

  const TSession good = Session({"shell", "--sim"}, actions + "quit\nversion 0\n");
  EXPECT_EQ(good.Status, 0);
  EXPECT_EQ(good.Out, scriptOut.str());  // and nothing after quit
  EXPECT_EQ(good.Err, "");

  struct TCase {
    const char* Name;
    std::string Lines;
    int Status;
    std::string Told;
    bool VersionRuns = false;
  };
  const TCase cases[] = {
      {"a failed action", "save A x.velpatch\nversion 4\n", 1,
       "velorn-cli: line 1: save: slot A holds no downloaded patch"},
      {"a line refused", "bogus\nversion 9\nversion 4\n", 2,
       "velorn-cli: line 1: unknown action \"bogus\"\nvelorn-cli: line 2: bad slot \"9\""},
      {"both", "bogus\nsave A x.velpatch\n", 1, "line 2: save"},
      {"an open quote", "upload A \"x\n", 2, "velorn-cli: line 1: a double quote is not closed"},
      // The longest line there is, a comment, and one longer: refused, and the next line runs.
      {"the longest line", "#" + std::string(327658, 'x') + "\nversion 4\n", 0, "", true},
      {"a line too long", "#" + std::string(327659, 'x') + "\r\nversion 4\n", 2,
       "velorn-cli: line 1: the line is longer than 327659 characters, the longest an action "
       "can be\n",
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSession run = Session({"shell", "--sim"}, c.Lines);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Told), std::string::npos) << run.Err;
    if (c.VersionRuns) {
      EXPECT_NE(run.Out.find("Get patch version, slot 4"), std::string::npos);
    }
  }
  // A refused line stops nothing: the line after it ran.
  EXPECT_NE(Session({"shell", "--sim"}, "bogus\nversion 4\n").Out.find("Get patch version, slot 4"),
            std::string::npos);
  fs::remove_all(folder);
}

TEST(CliShell, HelpListsTheActionsAsHelpDoesAndStateIsWrittenAtTheEnd) {
  const TSession help = Session({"shell", "--sim"}, "help\n");
  EXPECT_EQ(help.Status, 0);
  std::istringstream none;
  std::ostringstream usage, err;
  RunCli({"--help"}, none, usage, err);
  const std::string actions = usage.str().substr(usage.str().find("Actions:\n"));
  const std::string listed = actions.substr(0, actions.find("\n\n") + 1);
  EXPECT_NE(help.Out.find(listed), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("quit or Ctrl+D ends"), std::string::npos);

  const fs::path folder = TempFolder("state");
  // The state after the prompt's actions is the state after the same actions given with -e.
  const std::string state = (folder / "state.json").string(),
                    expected = (folder / "expected.json").string();
  EXPECT_EQ(Session({"shell", "--sim", "--state", state}, "init-seq\nvariation B 3\n").Status, 0);
  EXPECT_EQ(
      Session({"--sim", "-e", "init-seq", "-e", "variation B 3", "--state", expected}, "").Status,
      0);
  auto read = [](const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  EXPECT_NE(read(state).find("PerformanceSettings"), std::string::npos);
  EXPECT_EQ(read(state), read(expected));

  // The prompt reads standard input, which a script cannot then share.
  const TSession clash = Session({"shell", "--sim", "--script", "-"}, "");
  EXPECT_EQ(clash.Status, 2);
  EXPECT_NE(clash.Err.find("no --script -"), std::string::npos);
  fs::remove_all(folder);
}

// Without HOME, or with a relative one, the history goes to the home the password database
// names: never to a folder relative to wherever the program was started.
TEST(CliShell, TheHistoryIsKeptInTheUsersHomeWhateverHomeSays) {
  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string savedState = state ? state : "";
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  const std::string expected = std::string(entry->pw_dir) + "/.local/state/velorn/cli-history";
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  EXPECT_EQ(CliHistoryFile(), expected);
  setenv("HOME", "relative/home", 1);
  EXPECT_EQ(CliHistoryFile(), expected);
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(CliHistoryFile(), expected);
  setenv("HOME", "/elsewhere", 1);
  EXPECT_EQ(CliHistoryFile(), "/elsewhere/.local/state/velorn/cli-history");
  if (home) setenv("HOME", saved.c_str(), 1);
  if (state)
    setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

// The history file obeys the line limit as every line read does: a line of the longest action is
// loaded, a longer one is dropped as it is read, so a huge one costs neither memory nor a second
// pass; only the last 1000 entries are kept.
TEST(CliShell, TheHistoryFileKeepsItsLastThousandLinesNoLongerThanAnAction) {
  constexpr size_t Longest = 327659;
  const fs::path folder = TempFolder("history");
  const std::string file = (folder / "cli-history").string();
  const std::string mark = "_HiStOrY_V2_\n";
  const auto write = [&](const std::string& bytes) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
  };
  std::string escapes;  // the editor writes a space as \040
  for (size_t i = 0; i < Longest; ++i) escapes += "\\040";
  struct TCase {
    const char* Name;
    std::string Line;
    std::string Entry;  // what the prompt recalls of it; empty when it is dropped
  };
  const TCase cases[] = {
      {"the longest action", std::string(Longest, 'a'), std::string(Longest, 'a')},
      {"one more", std::string(Longest + 1, 'a'), ""},
      {"the longest in escapes", escapes, std::string(Longest, ' ')},
      {"one more in escapes", escapes + "\\134", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    write(mark + "before\n" + c.Line + "\nafter\n");
    const Strings expected =
        c.Entry.empty() ? Strings{"before", "after"} : Strings{"before", c.Entry, "after"};
    EXPECT_TRUE(LoadCliHistory(file) == expected);
  }

  std::string lines = mark;
  for (int i = 0; i < 1200; ++i) lines += "version " + std::to_string(i) + "\n";
  write(lines);
  const Strings last = LoadCliHistory(file);
  ASSERT_EQ(last.size(), 1000u);
  EXPECT_EQ(last.front(), "version 200");
  EXPECT_EQ(last.back(), "version 1199");

  // 100 MB in one line, made sparse: loaded in far less memory than the line.
  write(mark + "before\n");
  fs::resize_file(file, fs::file_size(file) + (size_t{100} << 20));
  std::ofstream(file, std::ios::binary | std::ios::app) << "\nafter\n";
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(LoadCliHistory(file), (Strings{"before", "after"}));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);  // in KiB

  // A pipe is no history: nothing is waited on.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(LoadCliHistory(file), Strings{});
  fs::remove_all(folder);
}

// A file name the terminal would act on is not offered: it would be printed raw in the list.
TEST(CliShellCompletion, NamesWithControlCharactersAreNotOffered) {
  const fs::path files = TempFolder("hostile-names");
  for (const char* name : {"plain.velpatch", "p\x1B]0;x\x07.velpatch", "p\rq.velpatch",
                           "p\xC2\x9B"
                           "1m.velpatch",
                           "p\x7F.velpatch", "p\xFF.velpatch"})
    std::ofstream(files / name) << "x";
  EXPECT_EQ(CliShellCompletions("upload A " + files.string() + "/p"),
            Strings{files.string() + "/plain.velpatch"});
  fs::remove_all(files);
}

// ---- At a terminal ----

// velorn-cli on a pseudo-terminal, fed keys and read back.
class TPtyCli {
 public:
  // logFile, when given, takes standard output in place of the terminal.
  TPtyCli(const Strings& args, const fs::path& state, const fs::path& folder,
          const fs::path& logFile = {}) {
    Pid = forkpty(&Fd, nullptr, nullptr, nullptr);
    if (Pid == 0) {
      if (!logFile.empty() && !std::freopen(logFile.c_str(), "w", stdout)) _exit(125);
      setenv("XDG_STATE_HOME", state.c_str(), 1);
      setenv("TERM", "xterm", 1);
      if (chdir(folder.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(VELORN_CLI)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VELORN_CLI, argv.data());
      _exit(127);
    }
  }
  ~TPtyCli() {
    if (Pid > 0 && Status < 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Fd >= 0) close(Fd);
  }

  // Reads until text has come, or 10 s; true when it came.
  bool WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Output.find(text, Seen) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(Fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      Output.append(buffer, static_cast<size_t>(n));
    }
    Seen = Output.find(text, Seen) + text.size();
    return true;
  }
  // Keys typed while the line editor has not yet taken the terminal out of line mode are
  // cooked by the terminal (a Ctrl+D there becomes an end of line the editor never sees), so
  // the keys wait, up to 10 s, until the editor is reading key by key.
  void Send(const std::string& keys) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios mode{};
    while (tcgetattr(Fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < end)
      poll(nullptr, 0, 5);
    ASSERT_EQ(write(Fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The exit status, or -1 when the program has not ended within 10 s (it is then killed).
  int Wait() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int raw = 0;
    pid_t ended = 0;
    while ((ended = waitpid(Pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
      poll(nullptr, 0, 10);
    if (ended != Pid) return -1;
    Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return Status;
  }

  void Signal(int signal) const { kill(Pid, signal); }

  std::string Output;

 private:
  pid_t Pid = -1;
  int Fd = -1;
  size_t Seen = 0;
  int Status = -1;
};

TEST(CliShellTerminal, TabCompletesAndUpRecallsTheLastSessionsLines) {
  const fs::path folder = TempFolder("terminal");
  const fs::path state = folder / "state";
  std::ofstream(folder / "my patch.velpatch");  // empty: refused after completion
  {
    // No actions at a terminal: the prompt.
    TPtyCli cli({"--sim"}, state, folder);
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("ver\t4\r");
    ASSERT_TRUE(cli.WaitFor("Get patch version, slot 4")) << cli.Output;
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("upload b my\t\r");
    ASSERT_TRUE(cli.WaitFor("\"my patch.velpatch\" is empty; nothing sent")) << cli.Output;
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("\x04");          // Ctrl+D
    EXPECT_EQ(cli.Wait(), 1);  // the upload failed
  }
  EXPECT_TRUE(fs::exists(state / "velorn" / "cli-history"));
  {
    TPtyCli cli({"shell", "--sim"}, state, folder);
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("\x1b[A\x1b[A\r");  // two lines back: the version
    ASSERT_TRUE(cli.WaitFor("Get patch version, slot 4")) << cli.Output;
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("quit\r");
    EXPECT_EQ(cli.Wait(), 0);
  }
  fs::remove_all(folder);
}

// However the prompt ends, the history holds every line typed, whole, with the earlier ones, and
// nothing else is left beside it.
TEST(CliShellTerminal, EveryEndingLeavesTheHistoryWhole) {
  const fs::path folder = TempFolder("history-endings");
  const fs::path history = folder / "state" / "velorn" / "cli-history";
  for (const auto& [signal, status] :
       {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGKILL, 137}}) {
    SCOPED_TRACE(signal);
    fs::remove_all(folder / "state");
    fs::create_directories(history.parent_path());
    std::ofstream(history) << "_HiStOrY_V2_\nlist\n";
    TPtyCli cli({"--sim"}, folder / "state", folder);
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("version 4\r");
    ASSERT_TRUE(cli.WaitFor("Get patch version, slot 4")) << cli.Output;
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Signal(signal);
    EXPECT_EQ(cli.Wait(), status);
    EXPECT_EQ(LoadCliHistory(history.string()), (Strings{"list", "version 4"}));
    Strings names;
    for (const auto& entry : fs::directory_iterator(history.parent_path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, Strings{"cli-history"});
  }
  fs::remove_all(folder);
}

TEST(CliShellTerminal, WithTheLogInAFileThePromptStaysOnTheTerminal) {
  const fs::path folder = TempFolder("log-file");
  const fs::path log = folder / "velorn.log";
  {
    TPtyCli cli({"--sim"}, folder / "state", folder, log);
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("version 4\r");
    ASSERT_TRUE(cli.WaitFor("velorn> ")) << cli.Output;
    cli.Send("quit\r");
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_EQ(cli.Output.find("Get patch version"), std::string::npos);
  }
  std::ifstream file(log);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Get patch version, slot 4"), std::string::npos) << text;
  EXPECT_EQ(text.find("velorn>"), std::string::npos) << text;
  fs::remove_all(folder);
}

}  // namespace
