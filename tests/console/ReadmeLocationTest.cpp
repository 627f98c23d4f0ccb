// The About box's README path for the program as `cmake --install` lays it out, whatever the
// prefix: the build is installed into fresh prefixes and the path is asked from their bin folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ReadmeLocation.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class ReadmeLocation : public testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() / ("velorn-install-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Installs the build under prefix; true when cmake --install succeeded. Its output goes to
  // Output.
  bool Install(const fs::path& prefix) {
    const fs::path output = Root / "install.out";
    // A DESTDIR from a package build around the tests would move the files elsewhere.
    const std::string command = "env -u DESTDIR " + Quote(VELORN_CMAKE) + " --install " +
                                Quote(VELORN_BUILD_FOLDER) + " --prefix " + Quote(prefix.string()) +
                                " > " + Quote(output.string());
    const int status = std::system(command.c_str());
    Output = ReadFile(output);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  fs::path Root;
  std::string Output;
};

}  // namespace

TEST_F(ReadmeLocation, AboutNamesTheInstalledReadmeForAnyPrefix) {
  const std::string source = ReadFile(VELORN_SOURCE_README_FILE);
  ASSERT_FALSE(source.empty());
  for (const fs::path& prefix : {Root / "usr", Root / "with space" / "deeper" / "prefix"}) {
    SCOPED_TRACE(prefix.string());
    ASSERT_TRUE(Install(prefix));
    const fs::path expected = prefix / "share/doc/velorn/README.md";
    const QString shown = ReadmePath(QString::fromStdString((prefix / "bin").string()));
    EXPECT_EQ(shown.toStdString(), expected.string());
    EXPECT_EQ(ReadFile(expected), source);
    EXPECT_TRUE(fs::exists(prefix / "bin/velorn"));
    // The dissector lies where a Wireshark installed under the prefix looks; the installed
    // Wireshark does not look there, and the install says what to do.
    const fs::path plugins = prefix / VELORN_WIRESHARK_PLUGINS;
    EXPECT_TRUE(fs::exists(plugins / "g2.lua"));
    EXPECT_FALSE(fs::exists(plugins / "g2_requests.lua"));  // a plugin of its own to Wireshark
    EXPECT_NE(Output.find("Wireshark does not load the G2 dissector from " + plugins.string() +
                          ": copy g2.lua to ~/.local/lib/wireshark/plugins"),
              std::string::npos)
        << Output;
  }
}

// Moved away from its README (a program copied elsewhere by hand), the program names the README
// of the prefix it was built for rather than a path that is not there.
TEST_F(ReadmeLocation, AProgramWithoutItsReadmeNamesTheConfiguredOne) {
  fs::create_directories(Root / "bin");
  EXPECT_EQ(ReadmePath(QString::fromStdString((Root / "bin").string())).toStdString(),
            VELORN_INSTALLED_README);
}
