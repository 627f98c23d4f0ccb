/*
 * Sorts one command-line argument by whether it is an option of the Qt toolkit and whether its
 * value is still to come. The dashes and any joined value are cut off, and the bare name is looked
 * up in two tables, one of options with a value and one of options without.
 */
#include "ToolkitOptions.h"

#include <string_view>

namespace {

// As the toolkit's application classes document them, X11's included.
constexpr std::string_view WithValue[] = {"platform",
                                          "platformpluginpath",
                                          "platformtheme",
                                          "plugin",
                                          "qmljsdebugger",
                                          "qwindowgeometry",
                                          "qwindowicon",
                                          "qwindowtitle",
                                          "style",
                                          "stylesheet",
                                          "session",
                                          "display",
                                          "geometry",
                                          "title",
                                          "name",
                                          "visual",
                                          "fn",
                                          "font",
                                          "bg",
                                          "background",
                                          "fg",
                                          "foreground",
                                          "btn",
                                          "button",
                                          "ncols",
                                          "cmap",
                                          "im",
                                          "inputstyle"};
constexpr std::string_view Alone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

// The match is exact and heeds case. "--style" gives TakesValue, "-style=x" gives Flag, "-sync"
// gives Flag, and "-sync=1" or a plain "style" gives None.
TToolkitOption ToolkitOption(const std::string& arg) {
  std::string_view name = arg;
  // Two dashes are tested first, since they also begin with one. substr shortens its range to fit,
  // so an empty argument falls through to None.
  if (name.substr(0, 2) == "--")
    name.remove_prefix(2);
  else if (name.substr(0, 1) == "-")
    name.remove_prefix(1);
  else
    return TToolkitOption::None;
  const size_t equals = name.find('=');
  const bool joined = equals != std::string_view::npos;
  if (joined) name = name.substr(0, equals);
  // A value joined by an equals sign is already in this argument, so the option counts as a Flag
  // and claims nothing further.
  for (std::string_view known : WithValue)
    if (name == known) return joined ? TToolkitOption::Flag : TToolkitOption::TakesValue;
  for (std::string_view known : Alone)
    if (name == known && !joined) return TToolkitOption::Flag;
  return TToolkitOption::None;
}
