#include "SafeFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

std::string SystemReason(int error) { return std::strerror(error); }

constexpr const char* ExistsReason = "the file exists and was left as it was";
constexpr const char* UnchangedReason = "; nothing on disk was changed";

// Puts the new file in place without replacing a file that appeared meanwhile. Returns 0 or
// the error.
int MoveIntoPlace(const std::string& from, const std::string& to, bool overwrite) {
  if (overwrite) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor hard links (a FAT memory stick): look, then rename; only a file that appears in between
  // could be replaced.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is already done; a folder that cannot be synced changes nothing
  ::close(fd);
}

// A hidden name beside base that no one can know in advance: another user of a shared folder
// cannot have put anything there.
std::string HiddenName(const std::string& folder, const std::string& base) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12] = {};
  size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string name = folder + "/." + base.substr(0, 200) + ".";
  for (unsigned char byte : random) name += Letters[byte % (sizeof Letters - 1)];
  return name + ".part";
}

// A new file in the folder, created by the program and by no one else. Without a name where the
// file system allows it, so that a program killed outright leaves nothing; else under a hidden
// name made for it. -1 with errno.
int CreateNewFile(const std::string& folder, const std::string& base, std::string& hidden) {
  hidden.clear();
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = HiddenName(folder, base);
    const int named =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (named >= 0) {
      hidden = name;
      return named;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Gives a file made without a name a hidden one. 0 or the error.
int LinkUnnamed(int fd, const std::string& folder, const std::string& base, std::string& hidden) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = HiddenName(folder, base);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
      hidden = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool NameTheSameFile(const std::string& first, const std::string& second) {
  struct stat a {
  }, b{};
  const bool firstThere = ::stat(first.c_str(), &a) == 0,
             secondThere = ::stat(second.c_str(), &b) == 0;
  if (firstThere || secondThere) {
    return firstThere && secondThere && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           !S_ISCHR(a.st_mode) && !S_ISFIFO(a.st_mode) && !S_ISSOCK(a.st_mode);
  }
  std::error_code ignored;
  return std::filesystem::weakly_canonical(first, ignored) ==
         std::filesystem::weakly_canonical(second, ignored);
}

TSafeFileWriter::~TSafeFileWriter() { Abandon(); }

TSaveResult TSafeFileWriter::Failed(const std::string& why) const {
  return {false, "Cannot save " + Quoted(FileName) + ": " + why + "."};
}

TSaveResult TSafeFileWriter::Unchanged(int error) const {
  if (error == EEXIST) return Failed(ExistsReason);
  return Failed(SystemReason(error) + UnchangedReason);
}

TSaveResult TSafeFileWriter::Open(const std::string& fileName, bool overwrite) {
  Abandon();
  FileName = fileName;
  Overwrite = overwrite;
  if (fileName.empty()) return {false, "Cannot save: no file name was given."};
  if (fileName.back() == '/') return Failed("it names a folder, not a file");

  // The place written: a symbolic link stays a link, and the file it points to is replaced. Only
  // links of this user or of root are followed: another user's link in a shared folder would
  // have the program replace whatever the link names with that user's choice, and replacing
  // the link itself would take their file from them.
  Place = fileName;
  struct stat target {};
  bool replacing = false;
  for (int hops = 0;; ++hops) {
    if (::lstat(Place.c_str(), &target) != 0) {
      if (errno != ENOENT) return Failed(SystemReason(errno));
      break;
    }
    replacing = !S_ISLNK(target.st_mode);
    if (replacing) break;
    if (target.st_uid != ::geteuid() && target.st_uid != 0)
      return Failed(
          "it is a symbolic link of another user, which is not followed; it was left as it was");
    if (hops == 40) return Failed(SystemReason(ELOOP));
    // A link to a device or pipe (/dev/stdout) is opened through the link, as the system
    // resolves it: some name no path.
    if (::stat(Place.c_str(), &target) == 0 &&
        (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode))) {
      replacing = true;
      break;
    }
    std::string to(PATH_MAX, '\0');
    const ssize_t length = ::readlink(Place.c_str(), to.data(), to.size());
    if (length < 0) return Failed(SystemReason(errno));
    to.resize(static_cast<size_t>(length));
    const size_t slash = Place.find_last_of('/');
    if (!to.empty() && to.front() != '/' && slash != std::string::npos)
      to = Place.substr(0, slash + 1) + to;
    Place = std::move(to);
  }
  if (replacing) {
    if (S_ISDIR(target.st_mode)) return Failed("it is a folder");
    if (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode)) {
      // A device or pipe has nothing on disk to lose: it is written as it is. A pipe that no
      // program reads would never take a byte, so it is refused rather than waited on.
      Fd = ::open(Place.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (Fd < 0)
        return Failed(errno == ENXIO ? "it is a pipe that no program reads" : SystemReason(errno));
      ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
      return {true, {}};
    }
    if (!S_ISREG(target.st_mode)) return Failed("it is not a regular file");
    if (!overwrite) return Failed(ExistsReason);
  } else if (Place != fileName && !overwrite) {
    // A link that names nothing yet: the name is taken all the same.
    return Failed(ExistsReason);
  }

  const size_t slash = Place.find_last_of('/');
  Folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Place.substr(0, slash);
  Base = slash == std::string::npos ? Place : Place.substr(slash + 1);
  struct stat folderInfo {};
  if (::stat(Folder.c_str(), &folderInfo) != 0)
    return Failed("the folder " + Quoted(Folder) + " cannot be used: " + SystemReason(errno));
  if (!S_ISDIR(folderInfo.st_mode)) return Failed(Quoted(Folder) + " is not a folder");
  // In a sticky folder others may write to (/tmp), a file of another user at the name may have
  // been planted there to receive what is written: kept as theirs, it would hand it to them.
  if (replacing && (folderInfo.st_mode & S_ISVTX) && (folderInfo.st_mode & 0022) &&
      target.st_uid != ::geteuid() && target.st_uid != folderInfo.st_uid)
    return Failed(
        "it belongs to another user in a shared folder, who would keep what is written; it was "
        "left as it was");

  Fd = CreateNewFile(Folder, Base, Hidden);
  if (Fd < 0)
    return Failed("cannot write in the folder " + Quoted(Folder) + ": " + SystemReason(errno));
  Staged = true;
  if (replacing) {
    // The new file is the old one's: the same owner, group and permissions, or no file at all.
    if ((target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
        ::fchown(Fd, target.st_uid, target.st_gid) != 0) {
      Abandon();
      return Failed(
          "it belongs to another user or group, to whom the new file could not be "
          "given; it was left as it was");
    }
    ::fchmod(Fd, target.st_mode & 07777);
  }
  return {true, {}};
}

int TSafeFileWriter::Stage() {
  if (::fsync(Fd) != 0) return errno;
  return Hidden.empty() ? LinkUnnamed(Fd, Folder, Base, Hidden) : 0;
}

int TSafeFileWriter::Settle(bool undoable) {
  if (undoable && Overwrite) {
    // Swapped, the old file waits under the hidden name until every file of the set is in place.
    if (::renameat2(AT_FDCWD, Hidden.c_str(), AT_FDCWD, Place.c_str(), RENAME_EXCHANGE) == 0) {
      Exchanged = true;
      return 0;
    }
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return errno;
  }
  const bool wasThere = Overwrite && ::access(Place.c_str(), F_OK) == 0;
  const int error = MoveIntoPlace(Hidden, Place, Overwrite);
  if (error != 0) return error;
  Hidden.clear();
  Created = !wasThere;
  return 0;
}

void TSafeFileWriter::Undo() {
  if (Exchanged &&
      ::renameat2(AT_FDCWD, Hidden.c_str(), AT_FDCWD, Place.c_str(), RENAME_EXCHANGE) == 0)
    Exchanged = false;  // Hidden holds the new file again, and Abandon removes it
  if (Created) ::unlink(Place.c_str());
  Created = false;
  Abandon();
}

void TSafeFileWriter::Finish() {
  if (Exchanged) ::unlink(Hidden.c_str());  // the file that was replaced
  Hidden.clear();
  Exchanged = Created = Staged = false;
  ::close(Fd);
  Fd = -1;
  SyncFolder(Folder);
}

TSaveResult TSafeFileWriter::Commit() {
  if (Fd < 0) return Failed("it was not opened");
  if (!Staged) {
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) return Failed(SystemReason(errno));
    return {true, {}};
  }
  int error = Stage();
  if (error == 0) error = Settle(false);
  if (error != 0) {
    Abandon();
    return Unchanged(error);
  }
  Finish();
  return {true, {}};
}

void TSafeFileWriter::Abandon() {
  if (!Hidden.empty()) ::unlink(Hidden.c_str());
  Hidden.clear();
  Exchanged = Created = Staged = false;
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

TSaveResult TSafeFileWriter::WriteAndCommit(std::string_view bytes) {
  if (Fd < 0) return Failed("it was not opened");
  int error = 0;
  if (!WriteAll(Fd, bytes, error)) {
    const bool direct = Direct();
    Abandon();
    return direct ? Failed(SystemReason(error)) : Unchanged(error);
  }
  return Commit();
}

TSaveResult SaveFileSafely(const std::string& fileName, std::string_view bytes, bool overwrite) {
  TSafeFileWriter writer;
  const TSaveResult opened = writer.Open(fileName, overwrite);
  if (!opened.Saved) return opened;
  return writer.WriteAndCommit(bytes);
}

TSaveResult SaveFilesSafely(const std::vector<TFileToSave>& files, bool overwrite) {
  const size_t count = files.size();
  const auto writers = std::make_unique<TSafeFileWriter[]>(count);
  // Every file is written and flushed under a name of its own before the first is put in place.
  for (size_t i = 0; i < count; ++i) {
    TSafeFileWriter& writer = writers[i];
    const TSaveResult opened = writer.Open(files[i].Name, overwrite);
    if (!opened.Saved) return opened;
    int error = 0;
    if (WriteAll(writer.Fd, files[i].Bytes, error) && writer.Staged) error = writer.Stage();
    if (error != 0)
      return writer.Direct() ? writer.Failed(SystemReason(error)) : writer.Unchanged(error);
  }
  for (size_t i = 0; i < count; ++i) {
    TSafeFileWriter& writer = writers[i];
    if (!writer.Staged) continue;
    if (const int error = writer.Settle(true); error != 0) {
      for (size_t j = 0; j < i; ++j) writers[j].Undo();
      return writer.Unchanged(error);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (writers[i].Staged) {
      writers[i].Finish();
    } else if (const int fd = writers[i].Fd; fd >= 0) {
      writers[i].Fd = -1;
      ::close(fd);
    }
  }
  return {true, {}};
}
