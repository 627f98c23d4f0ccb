/*
 * Works out which platforms were asked for, then tests them in two independent ways:
 * CanOpenDisplay looks for the variables or the argument that a display needs, CheckPlatform for a
 * plugin of that name. Both start from AskedPlatforms, where the option outranks the environment,
 * and split its list with PlatformNames; one usable entry is enough for either. Neither opens a
 * display or loads a plugin, so a pass does not prove that the toolkit will start.
 */
#include "DisplayCheck.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "TerminalText.h"

namespace {

// A variable set to nothing counts as unset. After a true result the value is not null, so callers
// may build a string from it.
bool IsSet(const TEnvironment& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value != '\0';
}

// The toolkit takes its own options with one dash or two.
bool IsOption(std::string_view arg, std::string_view name) {
  // "--platform" loses one dash and then has 9 characters, the 8 of the name and one more. The
  // size is compared first, so arg[0] is not read from an empty argument.
  if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
  return arg.size() == name.size() + 1 && arg[0] == '-' && arg.substr(1) == name;
}

// The value of the toolkit's option name (-name VALUE), or empty.
std::string OptionValue(int argc, char** argv, std::string_view name) {
  std::string value;
  // Stops one short of the end, since a last argument has no value after it. When the option is
  // repeated, the last one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (IsOption(argv[i], name)) value = argv[i + 1];
  return value;
}

// The platforms asked for: the -platform option, else QT_QPA_PLATFORM.
std::string AskedPlatforms(int argc, char** argv, const TEnvironment& environment) {
  std::string platforms = OptionValue(argc, argv, "platform");
  if (platforms.empty() && IsSet(environment, "QT_QPA_PLATFORM"))
    platforms = environment("QT_QPA_PLATFORM");
  return platforms;
}

// Each name of a list such as "wayland;xcb", without the options after a colon.
std::vector<std::string> PlatformNames(const std::string& platforms) {
  std::vector<std::string> names;
  size_t start = 0;
  // For "wayland;xcb" the first entry ends at 7, the second runs from 8 to 11, and start becomes
  // 12, past the size, which ends the loop. Because of the <=, an empty list or a closing
  // semicolon gives an empty name, which callers must expect.
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    const std::string entry = platforms.substr(start, end - start);
    names.push_back(entry.substr(0, entry.find(':')));
    start = end + 1;
  }
  return names;
}

}  // namespace

bool CanOpenDisplay(int argc, char** argv, const TEnvironment& environment) {
  const std::string platforms = AskedPlatforms(argc, argv, environment);
  bool displayArgument = false;
  // As in OptionValue, -display counts only with an argument after it.
  for (int i = 1; i + 1 < argc; ++i)
    if (IsOption(argv[i], "display")) displayArgument = true;

  const bool x11 = displayArgument || IsSet(environment, "DISPLAY");
  const bool wayland =
      IsSet(environment, "WAYLAND_DISPLAY") || IsSet(environment, "WAYLAND_SOCKET");
  // With no platform asked for, either kind of display will do.
  if (platforms.empty()) return x11 || wayland;

  // A list is tried in turn.
  for (const std::string& name : PlatformNames(platforms)) {
    // xcb, and names that start with wayland such as wayland-egl, pass only with their own
    // display; failing that, the next entry has its turn. With only DISPLAY set, "wayland;xcb"
    // passes at xcb.
    if (name == "xcb") {
      if (x11) return true;
    } else if (name.rfind("wayland", 0) == 0) {
      if (wayland) return true;
    } else if (!name.empty()) {
      // Empty names are kept out of this branch, or a stray semicolon would pass as a platform
      // that needs no display.
      return true;
    }
  }
  return false;
}

std::vector<std::string> PlatformsIn(const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  for (const std::string& folder : folders) {
    const QDir dir(QString::fromStdString(folder));
    for (const QString& file : dir.entryList(QDir::Files)) {
      const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
      // A file that is no plugin has empty metadata, so it drops out here along with plugins of
      // other kinds.
      if (!meta.value(QStringLiteral("IID")).toString().contains(QStringLiteral("QPA."))) continue;
      const QJsonArray keys =
          meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      // One plugin may offer several names. They are lowered here because CheckPlatform lowers the
      // names asked for before it compares.
      for (const QJsonValue& key : keys) names.push_back(key.toString().toLower().toStdString());
    }
  }
  return names;
}

bool CheckPlatform(int argc, char** argv, const char* program, std::ostream& err) {
  const TEnvironment environment = [](const char* name) { return std::getenv(name); };
  const std::string platforms = AskedPlatforms(argc, argv, environment);
  if (platforms.empty()) return true;
  // Where the toolkit looks: the folder given, its own plugin folders, the program's folder.
  std::vector<std::string> folders;
  if (const std::string given = OptionValue(argc, argv, "platformpluginpath"); !given.empty())
    folders.push_back(given);
  if (IsSet(environment, "QT_QPA_PLATFORM_PLUGIN_PATH"))
    folders.emplace_back(environment("QT_QPA_PLATFORM_PLUGIN_PATH"));
  // Folders in this list hold plugins of several kinds, so the platforms are sought in a
  // subfolder; the two settings above name the platform folder itself.
  if (IsSet(environment, "QT_PLUGIN_PATH"))
    for (const QString& path : QString::fromLocal8Bit(environment("QT_PLUGIN_PATH")).split(':'))
      folders.push_back(path.toStdString() + "/platforms");
  folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
  const std::vector<std::string> known = PlatformsIn(folders);
  if (known.empty()) return true;
  for (std::string name : PlatformNames(platforms)) {
    // The cast matters: tolower is undefined for a negative char, which a byte outside ASCII can
    // be.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(known.begin(), known.end(), name) != known.end()) return true;
  }
  err << program << ": the toolkit has no platform \"" << EchoText(platforms) << "\"\n";
  return false;
}

bool CheckDisplay(int argc, char** argv) {
  if (CanOpenDisplay(argc, argv, [](const char* name) { return std::getenv(name); })) return true;
  std::fprintf(stderr, "%s\n", NoDisplayMessage);
  return false;
}
