#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What the desktop calls a kind of file, standing in for the shell's file
// information query on a bare extension. The description comes from the
// freedesktop shared MIME database (Debian's shared-mime-info): the type whose
// glob matches a file named like the extension, and that type's English
// comment (".mp3" → "MP3 audio"). Extensions the database does not know are
// described the way the shell describes them: the extension without its dot
// in upper case followed by " File" (".xyz" → "XYZ File"), and a name without
// an extension is a plain "File".

namespace platform {

// `extension` includes its dot (".mp3") or is empty. Never touches a file of
// that name; the database is read once and kept.
std::string FileTypeName(std::string_view extension);

// The database folder: /usr/share/mime unless set (tests point it at a small
// fixture). Setting it forgets what was read before; an empty path restores
// the default.
void SetMimeDatabaseFolder(const std::filesystem::path& folder);

}  // namespace platform
