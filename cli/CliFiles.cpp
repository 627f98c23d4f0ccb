#include "CliFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Opens a plain file for reading; -1 with errno set otherwise.
int OpenPlainFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

std::string FileProblem(const std::string& path) {
  const int fd = OpenPlainFile(path);
  if (fd < 0) return Reason(errno);
  ::close(fd);
  return {};
}

bool ReadWholeFile(const std::string& path, std::istream& in, std::string& text,
                   std::string& error) {
  text.clear();
  if (path == "-") {
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      text.append(block, static_cast<size_t>(in.gcount()));
      if (in.eof()) break;
    }
    if (in.bad()) {
      error = "cannot read standard input";
      return false;
    }
    text.shrink_to_fit();
    return true;
  }
  const int fd = OpenPlainFile(path);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    text.reserve(static_cast<size_t>(info.st_size));
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      ::close(fd);
      return false;
    }
    text.append(block, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

std::string WriteProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Reason(EISDIR);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Reason(errno);
  ::close(fd);
  return {};
}
