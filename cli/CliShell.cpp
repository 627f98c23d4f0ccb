#include "CliShell.h"

// clang-format off
#include <cstdio>
#include <editline/readline.h>
// clang-format on
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <istream>
#include <ostream>

#include "CliTexts.h"
#include "Interruption.h"
#include "SafeFile.h"
#include "TerminalText.h"

namespace {

constexpr char Prompt[] = "velorn> ";
constexpr char Help[] = "help";
constexpr char Quit[] = "quit";
constexpr char ShellLine[] = "line ";
constexpr char ShellHelp[] =
    "\nOne action a line, as in a script. help lists the actions; quit or Ctrl+D ends.\n";
constexpr int HistoryLines = 1000;

// $HOME, or the user's entry in the password database when it is unset or relative: a relative
// home would put the history in whatever folder the program was started from.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  return {};
}

bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase = false) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
    if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}

// The files and folders whose path starts with prefix; folders end in '/'.
std::vector<std::string> FileCompletions(const std::string& prefix) {
  namespace fs = std::filesystem;
  const size_t slash = prefix.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  std::string expanded = folder;
  // ~/ as the shell has it.
  if (StartsWith(folder, "~/"))
    if (const std::string home = HomeFolder(); !home.empty()) expanded = home + folder.substr(1);
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(expanded.empty() ? fs::path(".") : fs::path(expanded), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Hidden files only when asked for by their dot. A name the terminal would act on is not
    // offered: it would reach the screen raw, and no one can type it at the prompt anyway.
    if (!StartsWith(name, start) || (name[0] == '.' && !StartsWith(start, "."))) continue;
    if (TerminalText(name) != name) continue;
    std::error_code kind;
    names.push_back(folder + name + (it->is_directory(kind) ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ArgumentCompletions(const TScriptArg& arg, const std::string& prefix) {
  std::vector<std::string> choices;
  switch (arg.Kind) {
    case TScriptArgKind::SlotOrPerformance:
      choices = {"A", "B", "C", "D", "4"};
      break;
    case TScriptArgKind::Slot:
      choices = {"A", "B", "C", "D"};
      break;
    case TScriptArgKind::Variation:
      choices = {"0", "1", "2", "3", "4", "5", "6", "7"};
      break;
    case TScriptArgKind::Mode:
      choices = {"0", "1"};
      break;
    case TScriptArgKind::Force:
      choices = {"--force"};
      break;
    case TScriptArgKind::File:
      return FileCompletions(prefix);
    case TScriptArgKind::Patch: {
      // A slot's downloads, then the files; slot:A@previous once the slot is typed.
      for (const char* slot : {"A", "B", "C", "D"}) {
        choices.push_back(std::string(ScriptTexts::SlotPatch) + slot);
        if (prefix.size() >= choices.back().size())
          choices.push_back(choices.back() + ScriptTexts::PreviousPatch);
      }
      std::erase_if(choices, [&](const std::string& c) { return !StartsWith(c, prefix, true); });
      for (std::string& file : FileCompletions(prefix)) choices.push_back(std::move(file));
      return choices;
    }
    case TScriptArgKind::Byte:
    case TScriptArgKind::HexBytes:
    case TScriptArgKind::Seconds:
      return {};
  }
  std::erase_if(choices, [&](const std::string& c) { return !StartsWith(c, prefix, true); });
  return choices;
}

// ---- The history file ----

// How long a line of the history file is once the editor has read it: it writes spaces, control
// characters and backslashes as escapes (\040, \^A, \M-a, \M^A, \134), each of them one
// character.
size_t HistoryEntryLength(std::string_view line) {
  size_t length = 0;
  for (size_t i = 0; i < line.size(); ++length) {
    if (line[i++] != '\\' || i == line.size()) continue;
    const char kind = line[i++];
    if (kind == 'M') {
      i += 2;  // '-' or '^', and the character
    } else if (kind == '^') {
      i += 1;
    } else if (kind >= '0' && kind <= '7') {
      for (int digit = 0; digit < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++digit)
        ++i;
    }
  }
  return length;
}

// An escape is at most four characters.
constexpr size_t MaxHistoryLineBytes = 4 * MaxScriptLineLength;

// The history file as the editor may read it: its first line, which marks the file as a history,
// and the last HistoryLines lines that are no longer than an action may be. A longer line is
// passed over as it is read, so that a file of any size costs one pass in a bounded amount of
// memory. Anything but a regular file is not waited on: it gives nothing.
std::string BoundedHistory(const std::string& historyFile) {
  const int fd = ::open(historyFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  std::string mark, line;
  std::deque<std::string> kept;
  bool first = true, overlong = false;
  const auto endLine = [&] {
    if (!overlong && HistoryEntryLength(line) <= MaxScriptLineLength) {
      if (first) {
        mark = std::move(line);
      } else {
        kept.push_back(std::move(line));
        if (kept.size() > static_cast<size_t>(HistoryLines)) kept.pop_front();
      }
    }
    first = overlong = false;
    line.clear();
  };
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      for (std::string_view rest(buffer, static_cast<size_t>(n)); !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view run = rest.substr(0, end);
        if (line.size() + run.size() > MaxHistoryLineBytes)
          overlong = true;
        else if (!overlong)
          line.append(run);
        if (end == std::string_view::npos) break;
        endLine();
        rest.remove_prefix(end + 1);
      }
    }
    if (!line.empty() || overlong) endLine();
  }
  ::close(fd);
  if (first) return {};
  std::string bytes = mark + '\n';
  for (const std::string& entry : kept) (bytes += entry) += '\n';
  return bytes;
}

// ---- The terminal ----

// The completer that libedit calls back; the candidates of the line as it stands.
std::vector<std::string> Candidates;

char* NextCandidate(const char*, int state) {
  static size_t next = 0;
  if (state == 0) next = 0;
  return next < Candidates.size() ? strdup(Candidates[next++].c_str()) : nullptr;
}

char** Complete(const char* text, int, int end) {
  rl_attempted_completion_over = 1;  // no file names where they make no sense
  Candidates = CliShellCompletions(std::string_view(rl_line_buffer, static_cast<size_t>(end)));
  // A folder is completed without the space, so that its files can follow.
  rl_completion_append_character =
      Candidates.size() == 1 && Candidates[0].ends_with('/') ? '\0' : ' ';
  if (Candidates.empty()) return nullptr;
  return rl_completion_matches(text, NextCandidate);
}

// A key from the terminal; the end of the input once a signal asks the program to stop, since the
// editor would otherwise go back to waiting for a key after it.
int ReadKey(FILE* in) {
  const int fd = ::fileno(in);
  unsigned char key = 0;
  for (;;) {
    if (!WaitForInput(fd)) return EOF;
    const ssize_t got = ::read(fd, &key, 1);
    if (got == 1) return key;
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) return EOF;
  }
}

class TTerminalReader final : public TCliLineReader {
 public:
  explicit TTerminalReader(std::string historyFile) : HistoryFile(std::move(historyFile)) {
    rl_readline_name = const_cast<char*>(CliTexts::Program);
    rl_instream = stdin;
    // With the log going to a file, the prompt and the editing stay on the terminal.
    Terminal = isatty(STDOUT_FILENO) == 1 ? stdout : stderr;
    rl_outstream = Terminal;
    rl_attempted_completion_function = Complete;
    rl_getc_function = ReadKey;
    // Words part at white space only, so that a path is one word.
    static char breaks[] = " \t\n";
    rl_completer_word_break_characters = breaks;
    using_history();
    stifle_history(HistoryLines);
    LoadHistory(HistoryFile);
  }

  bool ReadLine(std::string& line) override {
    char* read = readline(Prompt);
    if (read == nullptr) {
      std::fputs("\n", Terminal);  // the prompt's line ends with Ctrl+D
      std::fflush(Terminal);
      return false;
    }
    line = read;
    std::free(read);
    const bool blank = line.find_first_not_of(" \t") == std::string::npos;
    // A line longer than any action is refused, and not kept either.
    if (!blank && line != Last && line.size() <= MaxScriptLineLength) {
      // Another shell may have added lines meanwhile: this one's goes after them.
      clear_history();
      LoadHistory(HistoryFile);
      add_history(line.c_str());
      Last = line;
      // Written at once, so that nothing typed is lost however the program ends.
      SaveHistory();
    }
    return true;
  }

  // The editor reads and writes its history by file name only: it is given a file in memory,
  // filled from the history file, and emptied into it by the safe writer.
  static void LoadHistory(const std::string& historyFile) {
    if (historyFile.empty()) return;  // no home to keep it in
    const std::string bytes = BoundedHistory(historyFile);
    const int memory = MemoryFile();
    int error = 0;
    if (memory >= 0 && WriteAll(memory, bytes, error)) read_history(MemoryPath(memory).c_str());
    if (memory >= 0) ::close(memory);
  }

 private:
  void SaveHistory() {
    if (HistoryFile.empty()) return;  // no home to keep it in
    const std::filesystem::path folder = std::filesystem::path(HistoryFile).parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const int memory = MemoryFile();
    std::string bytes;
    if (memory >= 0 && write_history(MemoryPath(memory).c_str()) == 0) {
      char buffer[65536];
      ::lseek(memory, 0, SEEK_SET);
      for (ssize_t n; (n = ::read(memory, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    }
    if (memory >= 0) ::close(memory);
    const TSaveResult saved = SaveFileSafely(HistoryFile, bytes, true);
    if (!saved.Saved && !Told) {
      // Once: the shell goes on, but what is typed is not kept.
      std::fprintf(stderr, "%s%s\n", CliTexts::Prefix, TerminalText(saved.Message).c_str());
      Told = true;
    }
  }

  static int MemoryFile() { return ::memfd_create("velorn-history", MFD_CLOEXEC); }
  static std::string MemoryPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

  std::string HistoryFile;
  std::string Last;
  FILE* Terminal = stdout;
  bool Told = false;
};

class TStreamReader final : public TCliLineReader {
 public:
  explicit TStreamReader(std::istream& in) : In(in) {}
  // A line longer than any action keeps one character more than the limit, for the shell to
  // refuse; the rest of it is passed over unkept, so a pipe without line ends costs no memory.
  bool ReadLine(std::string& line) override {
    line.clear();
    std::streambuf& in = *In.rdbuf();
    bool any = false;
    for (int c; (c = in.sbumpc()) != std::char_traits<char>::eof();) {
      any = true;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r' && line.size() <= MaxScriptLineLength)
          line.pop_back();
        return true;
      }
      if (line.size() <= MaxScriptLineLength)
        line += static_cast<char>(c);
      else if (Interruption() != 0)
        return false;
    }
    In.setstate(std::ios::eofbit);
    return any;
  }

 private:
  std::istream& In;
};

}  // namespace

std::unique_ptr<TCliLineReader> TerminalLineReader(const std::string& historyFile) {
  return std::make_unique<TTerminalReader>(historyFile);
}

std::vector<std::string> LoadCliHistory(const std::string& historyFile) {
  using_history();
  stifle_history(HistoryLines);
  clear_history();
  TTerminalReader::LoadHistory(historyFile);
  std::vector<std::string> entries;
  for (int i = 0; i < history_length; ++i)
    if (const HIST_ENTRY* entry = history_get(history_base + i)) entries.emplace_back(entry->line);
  return entries;
}

std::unique_ptr<TCliLineReader> StreamLineReader(std::istream& in) {
  return std::make_unique<TStreamReader>(in);
}

std::string CliHistoryFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = home + "/.local/state";
  }
  return folder + "/velorn/cli-history";
}

std::vector<std::string> CliShellCompletions(std::string_view lineToCursor) {
  std::vector<TScriptWord> words;
  std::string error;
  if (!SplitWords(lineToCursor, words, error)) return {};
  // A new word starts after white space; else the last word is the one being completed.
  const bool newWord =
      words.empty() || words.back().End < lineToCursor.size() || words.back().Quoted;
  const std::string prefix = newWord ? std::string() : words.back().Text;
  const size_t index = newWord ? words.size() : words.size() - 1;
  std::vector<std::string> choices;
  if (index == 0) {
    for (const TScriptActionEntry& entry : ScriptActions())
      if (StartsWith(entry.Name, prefix)) choices.emplace_back(entry.Name);
    for (const char* word : {Help, Quit})
      if (StartsWith(word, prefix)) choices.emplace_back(word);
    return choices;
  }
  const TScriptActionEntry* entry = FindScriptAction(words[0].Text);
  if (entry == nullptr) return {};
  // A file takes the rest of the line; only --force may follow it.
  size_t argument = 0;
  for (size_t word = 1; word < index && argument < entry->Args.size(); ++word)
    if (entry->Args[argument].Kind != TScriptArgKind::File) ++argument;
  if (argument >= entry->Args.size()) return {};
  const TScriptArg& arg = entry->Args[argument];
  if (arg.Kind == TScriptArgKind::File && index > argument + 1) {
    // After the file's first word: a further word of a name with spaces, or --force.
    if (argument + 1 < entry->Args.size())
      choices = ArgumentCompletions(entry->Args[argument + 1], prefix);
    return choices;
  }
  return ArgumentCompletions(arg, prefix);
}

TCliShellOutcome RunCliShell(TCliLineReader& reader,
                             const std::function<void(const TScriptAction&)>& run,
                             std::ostream& out, std::ostream& err) {
  TCliShellOutcome outcome;
  std::string line, error;
  std::vector<TScriptWord> words;
  for (int number = 1; reader.ReadLine(line); ++number) {
    if (line.size() > MaxScriptLineLength) {
      err << CliTexts::Prefix << ShellLine << number << ": " << ScriptTexts::LineTooLong << "\n";
      ++outcome.Refused;
      continue;
    }
    if (!SplitWords(line, words, error)) {
      err << CliTexts::Prefix << ShellLine << number << ": " << error << "\n";
      ++outcome.Refused;
      continue;
    }
    if (words.empty()) continue;
    if (words.size() == 1 && words[0].Text == Quit) break;
    if (words.size() == 1 && words[0].Text == Help) {
      out << ActionsHelpText() << ShellHelp;
      out.flush();
      continue;
    }
    TScriptAction action;
    if (!ParseAction(line, ShellLine + std::to_string(number), action, error)) {
      err << CliTexts::Prefix << error << "\n";
      ++outcome.Refused;
      continue;
    }
    run(action);
  }
  return outcome;
}
