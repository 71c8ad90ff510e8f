#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The engine's own plain-text files (configuration, host cache, blocked
// list, web caches, hashes). Each reader documents its format at its top.
//
// Reading is all or nothing: a file that is not text (NUL bytes, invalid
// UTF-8) or that holds a line its reader rejects is damaged. A damaged file
// is renamed aside ("<name>.bad-<UTC time>"), a message goes to standard
// error, and the caller starts from defaults; a damaged file never stops the
// engine and is never overwritten. Writes replace the file atomically.
class EngineFile {
  public:
    enum class Status { Missing, Loaded, Damaged };

    // Calls parse for every line that is neither blank nor a comment (first
    // non-blank character in commentMarks), without its line ending. A false
    // from parse makes the file damaged (set aside, Damaged returned).
    static Status ReadLines(const std::filesystem::path& path,
                            const std::function<bool(std::string_view line)>& parse,
                            std::string_view commentMarks = "#");

    // Writes the header lines (each prefixed with commentMark and a space)
    // and then the lines, each ended by lineEnd, atomically.
    static bool WriteLines(const std::filesystem::path& path, std::string_view commentMark,
                           const std::vector<std::string>& header,
                           const std::vector<std::string>& lines, std::string_view lineEnd = "\n");

    // Renames a damaged file aside; returns the new name (empty when the rename failed).
    static std::filesystem::path SetAside(const std::filesystem::path& path);

    // NUL-free, valid UTF-8.
    static bool IsText(std::string_view bytes);

    // A path text from the client (Windows or host form) as a host path.
    static std::filesystem::path HostPath(std::string_view text);
};

}  // namespace engine
