// The one exception type for the system's fixed messages; what() is the message, nothing more.
#pragma once

#include <stdexcept>
#include <string>

class EG2Error : public std::runtime_error {
 public:
  explicit EG2Error(const std::string& message) : std::runtime_error(message) {}
};
