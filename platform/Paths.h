#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Windows-form paths on a Linux host.
//
// Our programs build paths the way their users and packages write them:
// "C:\Program Files\Korvana", program folder + "Gui\Templates\home.html".
// Everything that touches the file system turns such a text into a host path
// with ToHostPath: "\" and "/" both separate, each component is matched
// without regard to case against what exists, and a drive letter maps to a
// host folder (C: is $PLATFORM_ROOT/drive_c, Z: is /).
//
// The text helpers below work on either form and follow the usual Windows
// rules (the drive of "\\server\share\x" is "\\server\share").

namespace platform {

// The folder that holds this machine's registry files and the C: drive:
// $PLATFORM_ROOT, else $XDG_DATA_HOME/korvana-platform, else
// ~/.local/share/korvana-platform. Read on every call so tests can move it.
std::filesystem::path PlatformRoot();

// The host folder a drive letter stands for. C: → PlatformRoot()/drive_c,
// Z: → /, any other letter → PlatformRoot()/drive_<letter>.
std::filesystem::path DriveFolder(char letter);

// Text in Windows or host form → host path. Relative texts stay relative.
// Components that do not exist are kept as written, so the result can name a
// file about to be created. "\\server\share\..." maps to
// PlatformRoot()/unc/server/share/...
std::filesystem::path ToHostPath(std::string_view text);

// Host path → drive-letter form with backslashes: a path inside the C: folder
// becomes "C:\...", anything else "Z:\...". Relative paths are made absolute.
std::string ToWindowsPath(const std::filesystem::path& host);

// Full host path of the running program file.
std::string ProgramPath();
// Folder of the running program, always ending in "/".
std::string ProgramFolder();

bool IsPathSeparator(char c);

// Up to and including the last separator (or the drive's colon): "C:\a\b.txt" → "C:\a\".
std::string ExtractFilePath(std::string_view path);
// After the last separator: "C:\a\b.txt" → "b.txt".
std::string ExtractFileName(std::string_view path);
// The extension of the file name with its dot, or "": "b.tar.gz" → ".gz".
std::string ExtractFileExt(std::string_view path);
// "C:" for "C:\x"; "\\server\share" for "\\server\share\x"; "" otherwise.
std::string ExtractFileDrive(std::string_view path);
// The folder part without its trailing separator: "C:\a\b.txt" → "C:\a";
// a root keeps its separator ("C:\x" → "C:\").
std::string ParentPath(std::string_view path);
std::string IncludeTrailingBackslash(std::string_view path);
std::string ExcludeTrailingBackslash(std::string_view path);

// Compares two names the way the file system of the original platform does:
// without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace platform
