#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Linux desktop's side of the registry entries that make the client the
// link handler and start it at log-on. A browser or file manager looks for
// a scheme's handler in freedesktop desktop entries and mimeapps.list, not in
// our registry; so whenever the registry entries change these follow:
//   - "<id>-links.desktop" in the user's applications folder declares
//     x-scheme-handler/<scheme> for every scheme registered to the client and
//     runs the platform's link opener (which reads the registry entries and
//     hands the link over by DDE); mimeapps.list makes it the default;
//   - "<id>.desktop" in the user's autostart folder mirrors the
//     start-with-Windows value (its command keeps "-tray").
// <id> is the Name setting in lower case ("korvana").

struct DesktopFolders {
    std::filesystem::path applications;  // $XDG_DATA_HOME/applications
    std::filesystem::path autostart;     // $XDG_CONFIG_HOME/autostart
    std::filesystem::path mimeApps;      // $XDG_CONFIG_HOME/mimeapps.list

    // The current user's folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME, or their
    // defaults under $HOME).
    static DesktopFolders ForUser();
};

// Lower-case letters and digits of the name, any other run of characters
// one "-" ("My Client" → "my-client"); "korvana" when nothing is left.
std::string DesktopFileId(std::string_view name);

// One argument of a desktop entry's Exec line, quoted and escaped so that the
// desktop hands it to the program exactly as given. Nothing for text that an
// entry cannot hold (a line break).
std::optional<std::string> DesktopExecArgument(std::string_view argument);

// A whole Exec line from arguments; nothing when one cannot be held. A
// PLATFORM_ROOT of this process is passed on (through env), so the command
// sees the same machine state as the program that wrote the entry.
std::optional<std::string> DesktopExecLine(const std::vector<std::string>& arguments);

// Writes "<id>-links.desktop" declaring the schemes, with `opener` as its
// program, and makes it the default handler of each; with no schemes removes
// the entry and the defaults that name it (other programs' defaults stay).
// False when a file could not be written.
bool SyncLinkHandlerEntry(const DesktopFolders& folders, std::string_view name,
                          const std::vector<std::string>& schemes, const std::string& opener);

// Writes "<id>.desktop" in the autostart folder running `runCommand` (a
// registry command line: "\"path\" -tray"), or removes it when there is none.
bool SyncAutostartEntry(const DesktopFolders& folders, std::string_view name,
                        const std::optional<std::string>& runCommand);

// The start-with-Windows value named `name` under HKEY_CURRENT_USER
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Run", or nothing.
std::optional<std::string> StartWithWindowsCommand(std::string_view name);
