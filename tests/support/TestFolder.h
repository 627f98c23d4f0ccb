// A folder of the test's own in the temporary folder ($TMPDIR, else /tmp), removed with all it
// holds when the object goes: a fixture's member goes at the end of its test, also when an
// assertion failed; the program's folder goes when the test program ends. The test command
// checks that the suite leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

class TTestFolder {
 public:
  // prefix names the folder (with a unique ending) so that a stray one can be traced.
  explicit TTestFolder(const std::string& prefix);
  ~TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  const std::filesystem::path& Path() const { return Folder; }
  std::filesystem::path operator/(const std::string& name) const { return Folder / name; }

 private:
  std::filesystem::path Folder;
  pid_t Owner;  // a forked child that leaves through exit() removes nothing
};

// The test program's folder, made at first use. ctest starts each test as a program of its own,
// so this is also the running test's folder.
const std::filesystem::path& ProgramTestFolder();

// Without XDG_RUNTIME_DIR (a CI shell has none) Qt makes a runtime folder in the temporary folder
// and leaves it there. Called before the application is made, this gives Qt the program's folder.
void KeepQtRuntimeInProgramTestFolder();
