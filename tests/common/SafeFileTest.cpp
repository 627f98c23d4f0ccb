// The safe writer under the hands of others: a file that appears while it writes, a shared folder
// where another user has put files first, the owner and mode of what it replaces, and a set of
// files that must be written whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "SafeFile.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at the end even when the test fails.
class TFolder {
 public:
  explicit TFolder(const std::string& name)
      : Path(fs::path(::testing::TempDir()) /
             ("velorn-safe-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~TFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Path;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct stat Stat(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Runs body in a child process as another user (nobody); true when it exited 0.
constexpr uid_t OtherUser = 65534;
bool AsOtherUser(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(OtherUser) != 0 || ::setuid(OtherUser) != 0) ::_exit(99);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last move refuses to replace a file that appeared while the new one was written, unless
// replacing was asked for.
TEST(SafeFile, AFileThatAppearsWhileWritingIsReplacedOnlyWhenAsked) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    TFolder folder("appeared");
    const std::string name = folder / "state.json";
    TSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(name, overwrite).Saved);
    int error = 0;
    ASSERT_TRUE(WriteAll(writer.Descriptor(), "new", error));
    Write(name, "appeared");
    const TSaveResult saved = writer.Commit();
    EXPECT_EQ(saved.Saved, overwrite);
    if (!overwrite) {
      EXPECT_EQ(saved.Message,
                "Cannot save \"" + name + "\": the file exists and was left as it was.");
    }
    EXPECT_EQ(Read(name), overwrite ? "new" : "appeared");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"state.json"});
  }
}

// A new file takes its mode from the umask, a replaced one the mode it had.
TEST(SafeFile, TheModeComesFromTheUmaskOrTheFileReplaced) {
  TFolder folder("mode");
  const mode_t before = ::umask(027);
  ASSERT_TRUE(SaveFileSafely(folder / "new", "x", false).Saved);
  Write(folder / "old", "old");
  ::chmod((folder / "old").c_str(), 0604);
  ASSERT_TRUE(SaveFileSafely(folder / "old", "x", true).Saved);
  ::umask(before);
  EXPECT_EQ(Stat(folder / "new").st_mode & 07777, 0640u);
  EXPECT_EQ(Stat(folder / "old").st_mode & 07777, 0604u);
}

// Another user's file keeps its owner when the program may keep it (root), and is refused,
// untouched, when it may not: never taken over.
TEST(SafeFile, AReplacedFileKeepsItsOwnerOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files of another user needs root";
  TFolder folder("owner");
  ::chmod(folder.Path.c_str(), 0777);
  const std::string theirs = folder / "theirs.json", ours = folder / "ours.json";
  Write(theirs, "theirs");
  ASSERT_EQ(::chown(theirs.c_str(), OtherUser, OtherUser), 0);
  ::chmod(theirs.c_str(), 0666);
  ASSERT_TRUE(SaveFileSafely(theirs, "replaced by root", true).Saved);
  EXPECT_EQ(Stat(theirs).st_uid, OtherUser);
  EXPECT_EQ(Stat(theirs).st_gid, OtherUser);
  EXPECT_EQ(Stat(theirs).st_mode & 07777, 0666u);

  Write(ours, "root's");
  ::chmod(ours.c_str(), 0666);
  EXPECT_TRUE(AsOtherUser([&] {
    const TSaveResult saved = SaveFileSafely(ours, "nobody's", true);
    return !saved.Saved &&
           saved.Message == "Cannot save \"" + ours +
                                "\": it belongs to another user or group, to whom the new file "
                                "could not be given; it was left as it was.";
  }));
  EXPECT_EQ(Read(ours), "root's");
  EXPECT_EQ(Stat(ours).st_uid, 0u);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"ours.json", "theirs.json"}));

  // In a sticky folder open to all, another user's file at the name is refused even when
  // replacing was asked for: kept as theirs, the new file would be theirs to read.
  ::chmod(folder.Path.c_str(), 01777);
  const TSaveResult sticky = SaveFileSafely(theirs, "root's secret", true);
  EXPECT_FALSE(sticky.Saved);
  EXPECT_EQ(sticky.Message, "Cannot save \"" + theirs +
                                "\": it belongs to another user in a shared folder, who would "
                                "keep what is written; it was left as it was.");
  EXPECT_EQ(Read(theirs), "replaced by root");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"ours.json", "theirs.json"}));
}

// In a shared folder (sticky, or setgid for a group), another user plants what they can at the
// names a writer might use: nothing of the writer's reaches what they planted, and the writer's
// file is its own, whole, with its own owner and the mode of its umask.
TEST(SafeFile, FilesPlantedByAnotherUserGetNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  struct TPlant {
    const char* Name;
    std::function<bool(const std::string& at, const std::string& bait)> Make;
  };
  const TPlant plants[] = {{"a file anyone may write",
                            [](const std::string& at, const std::string&) {
                              const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                              return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
                            }},
                           {"a link to their own file",
                            [](const std::string& at, const std::string& bait) {
                              return ::symlink(bait.c_str(), at.c_str()) == 0;
                            }},
                           {"a pipe", [](const std::string& at, const std::string&) {
                              return ::mkfifo(at.c_str(), 0666) == 0;
                            }}};
  const std::string secret = "{\"the victim's\": \"state\"}";
  for (const mode_t shared : {mode_t{01777}, mode_t{02777}}) {
    for (const TPlant& plant : plants) {
      SCOPED_TRACE(std::string(plant.Name) + (shared == 01777 ? ", sticky" : ", setgid"));
      TFolder folder("planted");
      ::chown(folder.Path.c_str(), 0, OtherUser);
      ::chmod(folder.Path.c_str(), shared);
      const std::string state = folder / "s2.json";
      const std::string bait = folder / "bait";
      // Every hidden name a writer of s2.json has used or might guess at.
      const std::vector<std::string> guesses = {folder / ".s2.json.part", folder / ".s2.json.tmp",
                                                folder / "s2.json.part", folder / ".s2.json~"};
      ASSERT_TRUE(AsOtherUser([&] {
        const int fd = ::open(bait.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::close(fd) != 0) return false;
        for (const std::string& guess : guesses)
          if (!plant.Make(guess, bait)) return false;
        return true;
      }));

      const mode_t before = ::umask(077);
      const TSaveResult saved = SaveFileSafely(state, secret, false);
      ::umask(before);
      ASSERT_TRUE(saved.Saved) << saved.Message;
      EXPECT_EQ(Read(state), secret);
      const struct stat info = Stat(state);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_uid, 0u);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_EQ(Read(bait), "");
      for (const std::string& guess : guesses) {
        const struct stat planted = Stat(guess);
        EXPECT_EQ(planted.st_uid, OtherUser);
        if (S_ISREG(planted.st_mode)) {
          EXPECT_EQ(planted.st_size, 0) << guess;
        }
      }
      // Nothing else appeared: the planted names, the bait and the file.
      EXPECT_EQ(folder.Names().size(), guesses.size() + 2);
    }
  }
}

// Another user's link planted at the very name written, in a shared folder, is neither followed
// nor replaced, even when replacing was asked for: the file it names (theirs, the writer's own or
// a system file) keeps its bytes, and the link stays theirs. The writer's own links are followed.
TEST(SafeFile, ALinkAnotherUserPlantsAtTheNameIsNotFollowedNorReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TFolder system("system");
  const std::string systemFile = system / "passwd";
  Write(systemFile, "root:x:0:0");
  for (const mode_t shared : {mode_t{01777}, mode_t{02777}}) {
    TFolder folder("planted-name");
    ::chown(folder.Path.c_str(), 0, OtherUser);
    ::chmod(folder.Path.c_str(), shared);
    const std::string state = folder / "victim.json", own = folder / "own.json";
    const std::string bait = folder / "bait";
    Write(own, "the victim's own");
    ASSERT_TRUE(AsOtherUser([&] {
      Write(bait, "theirs");
      return ::chmod(bait.c_str(), 0666) == 0;
    }));
    for (const std::string& to : {bait, own, systemFile, folder / "nothing-yet"}) {
      for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(to + (overwrite ? ", --force" : "") + (shared == 01777 ? ", sticky" : ""));
        ASSERT_TRUE(AsOtherUser([&] { return ::symlink(to.c_str(), state.c_str()) == 0; }));
        const TSaveResult saved = SaveFileSafely(state, "{\"secret\": 1}", overwrite);
        EXPECT_FALSE(saved.Saved);
        EXPECT_EQ(saved.Message, "Cannot save \"" + state +
                                     "\": it is a symbolic link of another user, which is not "
                                     "followed; it was left as it was.");
        const struct stat link = Stat(state);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
        EXPECT_EQ(link.st_uid, OtherUser);
        EXPECT_EQ(Read(bait), "theirs");
        EXPECT_EQ(Read(own), "the victim's own");
        EXPECT_EQ(Read(systemFile), "root:x:0:0");
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bait", "own.json", "victim.json"}));
        ::unlink(state.c_str());
      }
    }
    // A link of the writer's own is followed: the file it names is replaced, the link stays.
    ASSERT_EQ(::symlink("own.json", state.c_str()), 0);
    ASSERT_TRUE(SaveFileSafely(state, "new", true).Saved);
    EXPECT_TRUE(S_ISLNK(Stat(state).st_mode));
    EXPECT_EQ(Read(own), "new");
  }
}

// A set of files is written whole or not at all: one that fails (here past the file size limit,
// which must be a failed write and not the end of the program) leaves every name as it was.
TEST(SafeFile, ASetOfFilesIsWrittenWholeOrNotAtAll) {
  TFolder folder("set");
  Write(folder / "a.velpatch", "old a");
  Write(folder / "b.velpatch", "old b");
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const TSaveResult saved = SaveFilesSafely({{folder / "a.velpatch", "new a"},
                                               {folder / "b.velpatch", "new b"},
                                               {folder / "c.velpatch", std::string(8192, 'c')}},
                                              true);
    ::_exit(!saved.Saved && saved.Message == "Cannot save \"" + folder / "c.velpatch" +
                                                 "\": File too large; nothing on disk was "
                                                 "changed."
                ? 0
                : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(folder / "a.velpatch"), "old a");
  EXPECT_EQ(Read(folder / "b.velpatch"), "old b");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.velpatch", "b.velpatch"}));

  // And whole: the old files are replaced and a new one is added, nothing left beside them.
  ASSERT_TRUE(
      SaveFilesSafely({{folder / "a.velpatch", "new a"}, {folder / "c.velpatch", "c"}}, true)
          .Saved);
  EXPECT_EQ(Read(folder / "a.velpatch"), "new a");
  EXPECT_EQ(Read(folder / "c.velpatch"), "c");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.velpatch", "b.velpatch", "c.velpatch"}));
}

// A pipe no program reads is refused at once rather than waited on; one that is read is written.
TEST(SafeFile, APipeNoOneReadsIsRefusedWithoutWaiting) {
  TFolder folder("pipe");
  const std::string fifo = folder / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TSaveResult saved = SaveFileSafely(fifo, "x", true);
  EXPECT_FALSE(saved.Saved);
  EXPECT_EQ(saved.Message, "Cannot save \"" + fifo + "\": it is a pipe that no program reads.");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(SaveFileSafely(fifo, "x", true).Saved);
  char got = 0;
  EXPECT_EQ(::read(reader, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  ::close(reader);
}

}  // namespace
