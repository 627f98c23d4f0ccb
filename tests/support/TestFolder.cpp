/*
 * Makes uniquely named temporary folders that are deleted with their owning object, and one such
 * folder shared by the whole program.
 */
#include "TestFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

TTestFolder::TTestFolder(const std::string& prefix) : Owner(::getpid()) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a test folder " + pattern + ": " + std::strerror(errno));
  // mkdtemp has replaced the six X characters in place, so pattern now holds the real name.
  Folder = pattern;
}

TTestFolder::~TTestFolder() {
  if (::getpid() != Owner) return;
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(Folder, ignored);
}

void KeepQtRuntimeInProgramTestFolder() {
  if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", ProgramTestFolder().c_str(), 1);
}

const std::filesystem::path& ProgramTestFolder() {
  static const TTestFolder folder("velorn-test");
  return folder.Path();
}
