// Whether the window system can be reached, judged before the toolkit starts: the toolkit
// aborts with a core dump when it cannot open a display, which tells a user little.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

inline constexpr const char* NoDisplayMessage =
    "cannot open a display: is DISPLAY or WAYLAND_DISPLAY set?";

// Looks up an environment variable; null when it is not set.
using TEnvironment = std::function<const char*(const char* name)>;

// True when the platform the toolkit will use (its -platform argument, else QT_QPA_PLATFORM,
// else X11 or Wayland) has what it needs: DISPLAY for X11, WAYLAND_DISPLAY for Wayland. Other
// platforms (offscreen, vnc, the framebuffer ones) need no display.
bool CanOpenDisplay(int argc, char** argv, const TEnvironment& environment);

// CanOpenDisplay with the process's environment; when it fails, says so on standard error.
bool CheckDisplay(int argc, char** argv);

// The platform names that the toolkit's plugins in folders offer, read from the plugins' own
// descriptions without loading them.
std::vector<std::string> PlatformsIn(const std::vector<std::string>& folders);

// False, with a line on err, when the platform asked for (-platform, else QT_QPA_PLATFORM) is
// none the toolkit has: the toolkit would abort with a core dump. When no plugin can be found
// at all, nothing is judged.
bool CheckPlatform(int argc, char** argv, const char* program, std::ostream& err);
