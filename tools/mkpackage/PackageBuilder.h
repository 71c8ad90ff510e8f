#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mkpackage/PackageManifest.h"

namespace mkpackage {

struct BuildOptions {
    // The uninstaller program in its two builds, which every package carries
    // as its last two files (UnEmplace.exe, then UnEmplaceV.exe).
    std::filesystem::path uninstaller;
    std::filesystem::path uninstallerV;
};

struct BuildResult {
    std::vector<std::filesystem::path> volumes;
    // Bytes of volume 1 before the first stored file's data.
    uint64_t headerSize = 0;
    size_t fileCount = 0;
    uint64_t packageSize = 0;
};

// Writes the package (volume 1 at `output`, further volumes beside it) and
// marks volume 1 executable. Raises std::runtime_error (ManifestError for
// mistakes in the manifest) with a text that says what is wrong.
BuildResult BuildPackage(const PackageManifest& manifest, const std::filesystem::path& output,
                         const BuildOptions& options);

// The English message table 0-74 that ships with mkpackage, one per line.
std::vector<std::string> DefaultMessages();

}  // namespace mkpackage
