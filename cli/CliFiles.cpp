#include "CliFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

#include "Interruption.h"

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Opens a plain file for reading, without waiting on a pipe's writer; -1 with errno set
// otherwise.
int OpenPlainFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

bool ReadWholeFile(const std::string& path, std::istream& in, std::string& text, std::string& error,
                   size_t limit, const char* tooLarge, size_t maxLine) {
  text.clear();
  // Where the last line started: a line that runs past maxLine ends the reading, with one
  // character more than maxLine kept for the caller to refuse, so that a device or a pipe
  // without line ends costs no more than that.
  size_t lineStart = 0;
  auto take = [&](const char* bytes, size_t size) {
    if (maxLine == SIZE_MAX) {
      text.append(bytes, size);
      return true;
    }
    for (const char* end = bytes + size; bytes != end;) {
      const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
      const size_t run = static_cast<size_t>((newline ? newline : end) - bytes);
      const size_t room = maxLine + 1 - (text.size() - lineStart);
      if (run >= room) {
        text.append(bytes, room);
        return false;
      }
      text.append(bytes, run);
      bytes += run;
      if (newline) {
        text += '\n';
        ++bytes;
        lineStart = text.size();
      }
    }
    return true;
  };
  if (path == "-") {
    // A pipe has no size: the text grows as it comes, up to the limit.
    char block[65536];
    while (in) {
      in.read(block, static_cast<std::streamsize>(sizeof block));
      const size_t got = static_cast<size_t>(in.gcount());
      if (text.size() + got > limit) {
        error = tooLarge;
        return false;
      }
      if (!take(block, got)) return true;
    }
    if (Interruption() != 0) {
      error = "interrupted";
      return false;
    }
    if (in.bad()) {
      error = "cannot read standard input";
      return false;
    }
    return true;
  }
  const int fd = OpenPlainFile(path);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<uint64_t>(info.st_size) > limit) {
      ::close(fd);
      error = tooLarge;
      return false;
    }
    text.reserve(static_cast<size_t>(info.st_size));
  }
  char block[65536];
  for (;;) {
    if (!WaitForInput(fd)) {
      ::close(fd);
      error = "interrupted";
      return false;
    }
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error = Reason(errno);
      ::close(fd);
      return false;
    }
    if (text.size() + static_cast<size_t>(got) > limit) {  // a file that grows as it is read
      ::close(fd);
      error = tooLarge;
      return false;
    }
    if (!take(block, static_cast<size_t>(got))) break;
  }
  ::close(fd);
  return true;
}
