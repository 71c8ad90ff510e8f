#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of a folder's item bytes: a file, a shortcut to a file, or an
// internet shortcut.
struct TFolderItem {
    enum class Kind { File, Shortcut, InternetShortcut };
    static constexpr uint16_t kNoIcon = 0xFFFF;

    Kind kind = Kind::File;
    // Low nibble of the first byte (only files use it).
    uint8_t flags = 0;
    // File: the file; shortcut: its target.
    uint16_t fileIndex = 0;
    // Shortcut: link name (empty: the target's name); internet shortcut: its name.
    std::string name;
    std::string description;
    std::string arguments;
    std::string url;
    uint8_t iconIndex = 0;
    uint16_t iconFileIndex = kNoIcon;

    // 0 always, 1 when the existing file is older, 2 and 3 only when missing.
    uint8_t OverwriteMode() const { return flags & 3; }
    bool Permanent() const { return (flags & 4) != 0; }
    bool Register() const { return (flags & 8) != 0; }
};

// Reads a folder's item bytes front to back; bytes of other kinds are
// skipped one at a time. File indices at or beyond `fileCount` (other than
// "no icon") and items cut off by the block's end raise ESetupError.
std::vector<TFolderItem> ParseFolderItems(std::string_view bytes, size_t fileCount);
