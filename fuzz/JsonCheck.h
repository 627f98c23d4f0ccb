// A strict check that text is one well-formed JSON value in UTF-8, for the fuzz entries that
// turn decoded data into JSON.
#pragma once

#include <string_view>

namespace VelornFuzz {

bool IsWellFormedJson(std::string_view text);

}  // namespace VelornFuzz
