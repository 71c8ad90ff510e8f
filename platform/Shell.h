#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the pages ask of the desktop shell: open a file or a folder the way
// the user's desktop does, and let the user pick a folder. Without a windowed
// half, files open through xdg-open and the folder picker answers "cancelled"
// at once, so nothing waits for a user who is not there; the windowed half
// installs handlers of its own (tests install recording ones).

namespace platform {

// verb: "open" or "explore" (show a folder in the file browser). `path` is in
// Windows or host form. False when nothing could be started; callers that
// report nothing may ignore it.
using ShellExecuteHandler = std::function<bool(const std::string& verb, const std::string& path)>;
bool ShellExecute(std::string_view verb, std::string_view path);
// Replaces the handler (an empty one restores xdg-open); returns the previous one.
ShellExecuteHandler SetShellExecuteHandler(ShellExecuteHandler handler);

// A folder picker titled `title` (empty: no title) on top of `owner` (a
// native window, or null). The chosen folder's full path, or nothing when
// the user cancelled.
using FolderPickerHandler =
    std::function<std::optional<std::string>(void* owner, const std::string& title)>;
std::optional<std::string> BrowseForFolder(void* owner, std::string_view title);
// Replaces the handler (an empty one restores the cancelling picker).
FolderPickerHandler SetFolderPickerHandler(FolderPickerHandler handler);

}  // namespace platform
