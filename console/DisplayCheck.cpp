#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool IsSet(const TEnvironment& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value != '\0';
}

// The toolkit takes its own options with one dash or two.
bool IsOption(std::string_view arg, std::string_view name) {
  if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
  return arg.size() == name.size() + 1 && arg[0] == '-' && arg.substr(1) == name;
}

}  // namespace

bool CanOpenDisplay(int argc, char** argv, const TEnvironment& environment) {
  std::string platforms;
  bool displayArgument = false;
  for (int i = 1; i + 1 < argc; ++i) {
    if (IsOption(argv[i], "platform")) platforms = argv[i + 1];
    if (IsOption(argv[i], "display")) displayArgument = true;
  }
  if (platforms.empty() && IsSet(environment, "QT_QPA_PLATFORM"))
    platforms = environment("QT_QPA_PLATFORM");

  const bool x11 = displayArgument || IsSet(environment, "DISPLAY");
  const bool wayland =
      IsSet(environment, "WAYLAND_DISPLAY") || IsSet(environment, "WAYLAND_SOCKET");
  if (platforms.empty()) return x11 || wayland;

  // A list such as "wayland;xcb" is tried in turn; a name may carry options after a colon.
  size_t start = 0;
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    const std::string entry = platforms.substr(start, end - start);
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
      if (x11) return true;
    } else if (name.rfind("wayland", 0) == 0) {
      if (wayland) return true;
    } else if (!name.empty()) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool CheckDisplay(int argc, char** argv) {
  if (CanOpenDisplay(argc, argv, [](const char* name) { return std::getenv(name); })) return true;
  std::fprintf(stderr, "%s\n", NoDisplayMessage);
  return false;
}
