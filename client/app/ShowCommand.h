#pragma once

#include <cstdint>

// How a window is shown, with the numbers the original platform uses (they
// are stored in the main window's saved placement).
inline constexpr uint32_t kShowNormal = 1;
inline constexpr uint32_t kShowMinimized = 2;
inline constexpr uint32_t kShowMaximized = 3;
