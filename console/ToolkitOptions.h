// The toolkit's own command-line options, which the window programs pass on to it: anything
// else that is not the programs' own is refused before a window opens.
#pragma once

#include <string>

enum class TToolkitOption { None, Flag, TakesValue };

// What arg is to the toolkit: not one of its options, one on its own ("-reverse",
// "-style=fusion"), or one followed by its value ("-platform offscreen"). One dash or two.
TToolkitOption ToolkitOption(const std::string& arg);
