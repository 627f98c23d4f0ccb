#include "CliFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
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

bool ReadWholeFile(const std::string& path, std::istream& in, std::string& text, std::string& error,
                   size_t limit, const char* tooLarge) {
  text.clear();
  if (path == "-") {
    // A pipe has no size: the text comes in blocks, which then move into one buffer of the
    // exact size a block at a time, so the text is never held twice.
    constexpr size_t BlockSize = 1 << 20;
    std::deque<std::string> blocks;
    size_t total = 0;
    while (in && total <= limit) {
      std::string block(BlockSize, '\0');
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      block.resize(static_cast<size_t>(in.gcount()));
      total += block.size();
      if (!block.empty()) blocks.push_back(std::move(block));
    }
    if (in.bad()) {
      error = "cannot read standard input";
      return false;
    }
    if (total > limit) {
      error = tooLarge;
      return false;
    }
    text.reserve(total);
    for (; !blocks.empty(); blocks.pop_front()) text += blocks.front();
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
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      ::close(fd);
      return false;
    }
    text.append(block, static_cast<size_t>(got));
    if (text.size() > limit) {  // a file that grows as it is read
      ::close(fd);
      error = tooLarge;
      return false;
    }
  }
  ::close(fd);
  return true;
}
