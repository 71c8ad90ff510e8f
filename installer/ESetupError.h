#pragma once

#include <stdexcept>
#include <string>

// An installer error whose text is finished: it is shown to the user as it
// stands (in a message box, or on standard error in headless runs).
class ESetupError : public std::runtime_error {
  public:
    explicit ESetupError(const std::string& text) : std::runtime_error(text) {}
};
