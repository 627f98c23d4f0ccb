// Whether the window system can be reached, judged before the toolkit starts: the toolkit
// aborts with a core dump when it cannot open a display, which tells a user little.
#pragma once

#include <functional>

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
