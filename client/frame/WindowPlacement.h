#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/ShowCommand.h"

// The main window's placement as the profile value "TVWindowPos" in section
// "Settings" keeps it: ten numbers "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d" — flags,
// show command, minimised position, maximised position and the normal
// rectangle (left, top, right, bottom).

// Placement flag: a window minimised from the maximised state restores maximised.
inline constexpr uint32_t kRestoreToMaximized = 2;

struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = kShowNormal;
    int32_t minX = -1, minY = -1;
    int32_t maxX = -1, maxY = -1;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// The placement in the profile's text form.
std::string FormatWindowPlacement(const WindowPlacement& placement);

// Ten numbers separated by commas (white space before a number allowed,
// anything after the tenth ignored); nothing when the text does not hold
// them or a number does not fit.
std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text);

// What showing the window with `requestedShow` means given the stored text:
// the stored placement with the requested show command (kept as stored only
// when the request is the normal show), or nothing, when the window is just
// shown with the request.
std::optional<WindowPlacement> PlacementToApply(std::string_view stored, uint32_t requestedShow);
