#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The package's messages carry printf-style placeholders in the form
// "%" [index ":"] ["-"] [width] ["." precision] type, with the types s, d, u
// and x, and "%%" for a percent sign. Messages come from the package, so a
// placeholder without a matching argument is kept as written instead of
// failing, and an argument of the other kind is printed as it is.
using FormatArg = std::variant<std::string, int64_t>;

std::string FormatText(std::string_view pattern, const std::vector<FormatArg>& args);
