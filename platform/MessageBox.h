#pragma once

#include <functional>
#include <string>
#include <string_view>

// Message boxes. The programs ask the platform for a box and get the id of the
// button that closed it. Without a windowed half (no display, silent runs,
// tests) the box goes to standard error as "caption: text" and is answered at
// once with its first button, so nothing ever waits for a user who is not
// there. The windowed half installs a handler that shows a real window.

namespace platform {

// Buttons (low nibble) and icons, with the values the original platform uses.
enum MessageBoxFlags : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};

enum MessageBoxResult : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdYes = 6,
    kIdNo = 7,
};

using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Shows a box and returns the id of the button that closed it. Lines of the
// text are separated by CR, LF or CR LF.
int MessageBox(std::string_view text, std::string_view caption, unsigned flags);

// Replaces the handler (an empty one restores the standard-error box) and
// returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// True when a handler shows boxes that wait for a user; callers that repeat a
// box until something changes pause between boxes when this is false.
bool MessageBoxIsInteractive();

// The standard-error box on its own, for handlers that fall back to it.
int MessageBoxToStandardError(std::string_view text, std::string_view caption, unsigned flags);

}  // namespace platform
