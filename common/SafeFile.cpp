#include "SafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

std::string SystemReason(int error) { return std::strerror(error); }

constexpr const char* ExistsReason = "the file exists and was left as it was";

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

// Opens and locks the hidden file. Its name is fixed by the file's, so that two writers of one
// file meet on it; a file left by a crash is taken over. -1 with errno, EWOULDBLOCK when another
// writer holds it.
int OpenLockedTemporary(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    // The writer before may have renamed or removed it between our open and our lock.
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      if (::ftruncate(fd, 0) == 0) return fd;
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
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

TSafeFileWriter::~TSafeFileWriter() { Abandon(); }

TSaveResult TSafeFileWriter::Failed(const std::string& why) const {
  return {false, "Cannot save " + Quoted(FileName) + ": " + why + "."};
}

TSaveResult TSafeFileWriter::Open(const std::string& fileName, bool overwrite) {
  Abandon();
  FileName = fileName;
  Overwrite = overwrite;
  KeptMode = 0;
  if (fileName.empty()) return {false, "Cannot save: no file name was given."};
  if (fileName.back() == '/') return Failed("it names a folder, not a file");

  // The place written: a symbolic link stays a link, and the file it points to is replaced.
  Place = fileName;
  struct stat target {};
  if (::stat(fileName.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return Failed("it is a folder");
    if (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode)) {
      // A device or pipe has nothing on disk to lose: it is written as it is.
      Fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
      if (Fd < 0) return Failed(SystemReason(errno));
      return {true, {}};
    }
    if (!S_ISREG(target.st_mode)) return Failed("it is not a regular file");
    if (!overwrite) return Failed(ExistsReason);
    KeptMode = target.st_mode & 07777;
    struct stat link {};
    if (::lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
        Place = resolved;
        std::free(resolved);
      }
    }
  } else if (errno != ENOENT) {
    return Failed(SystemReason(errno));
  }

  const size_t slash = Place.find_last_of('/');
  Folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Place.substr(0, slash);
  const std::string base = slash == std::string::npos ? Place : Place.substr(slash + 1);
  struct stat folderInfo {};
  if (::stat(Folder.c_str(), &folderInfo) != 0)
    return Failed("the folder " + Quoted(Folder) + " cannot be used: " + SystemReason(errno));
  if (!S_ISDIR(folderInfo.st_mode)) return Failed(Quoted(Folder) + " is not a folder");

  const std::string temporary = Folder + "/." + base + ".part";
  Fd = OpenLockedTemporary(temporary);
  if (Fd < 0) {
    if (errno == EWOULDBLOCK) return Failed("another program is writing it");
    return Failed("cannot write in the folder " + Quoted(Folder) + ": " + SystemReason(errno));
  }
  Temporary = temporary;
  if (KeptMode != 0) ::fchmod(Fd, KeptMode);  // a replaced file keeps who may read it
  return {true, {}};
}

TSaveResult TSafeFileWriter::Commit() {
  if (Fd < 0) return Failed("it was not opened");
  if (Temporary.empty()) {
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0) return Failed(SystemReason(errno));
    return {true, {}};
  }
  int error = 0;
  if (::fsync(Fd) != 0) error = errno;
  if (error == 0) error = MoveIntoPlace(Temporary, Place, Overwrite);
  if (error != 0) {
    Abandon();
    if (error == EEXIST) return Failed(ExistsReason);
    return Failed(SystemReason(error) + "; nothing on disk was changed");
  }
  // Renamed while still locked, so a second writer can never take the hidden name over early.
  Temporary.clear();
  ::close(Fd);
  Fd = -1;
  SyncFolder(Folder);
  return {true, {}};
}

void TSafeFileWriter::Abandon() {
  if (!Temporary.empty()) ::unlink(Temporary.c_str());
  Temporary.clear();
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

TSaveResult TSafeFileWriter::WriteAndCommit(std::string_view bytes) {
  if (Fd < 0) return Failed("it was not opened");
  int error = 0;
  if (!WriteAll(Fd, bytes, error)) {
    const bool direct = Direct();
    Abandon();
    return Failed(SystemReason(error) + (direct ? "" : "; nothing on disk was changed"));
  }
  return Commit();
}

TSaveResult SaveFileSafely(const std::string& fileName, std::string_view bytes, bool overwrite) {
  TSafeFileWriter writer;
  const TSaveResult opened = writer.Open(fileName, overwrite);
  if (!opened.Saved) return opened;
  return writer.WriteAndCommit(bytes);
}
