#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Replaces the file with `bytes` so that readers and a crash only ever see the
// old or the new content: write a temporary file beside it, flush it to disk,
// rename it over the target and flush the folder. Creates missing parent
// folders. Returns false (target untouched) when any step fails, for example
// on a full disk.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; false when it cannot be opened.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

}  // namespace platform
