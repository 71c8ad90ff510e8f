#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit class or interface id, written "{7468213E-010E-4EC6-A17D-642E909BA7EC}".
// The bytes are kept in the order the text shows them; ids are only ever
// compared and written as text, never exchanged in binary form.
class Guid {
  public:
    Guid() = default;

    // Exactly the braced form: 38 characters, hexadecimal digits of either
    // case, dashes after the 8th, 12th, 16th and 20th digit. Anything else
    // (no braces, spaces, missing or extra digits) gives nothing.
    static std::optional<Guid> Parse(std::string_view text);

    // Braced, upper-case form.
    std::string ToString() const;

    bool IsNull() const { return *this == Guid(); }

    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;

  private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace platform
