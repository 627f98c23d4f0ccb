#include "JsonCheck.h"

#include <nlohmann/json.hpp>

namespace VelornFuzz {

bool IsWellFormedJson(std::string_view text) {
  // The parser rejects anything but one value, and strings that are not valid UTF-8.
  return nlohmann::json::accept(text);
}

}  // namespace VelornFuzz
