#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "installer/TBackgroundRecord.h"
#include "installer/TFontRecord.h"

// What an installer author writes by hand to describe a package (format in
// README.md): sections of one entry per line.
namespace mkpackage {

class ManifestError : public std::runtime_error {
  public:
    ManifestError(int line, const std::string& text)
        : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + text : text),
          line_(line) {}
    int Line() const { return line_; }

  private:
    int line_;
};

struct ManifestComponent {
    std::string name;
    std::string description;
    bool selectable = true;
    bool selected = true;
    std::vector<std::string> depends;
    int line = 0;
};

// Files, shortcuts and internet shortcuts belong to components; an empty list
// means the first component.
struct ManifestFile {
    std::filesystem::path source;
    std::string destDir;
    std::string destName;
    std::vector<std::string> components;
    uint8_t overwrite = 0;
    bool permanent = false;
    bool registerServer = false;
    bool hasVersion = false;
    uint32_t versionLow = 0;
    uint32_t versionHigh = 0;
    int line = 0;
    std::string DestPath() const { return destDir + "\\" + destName; }
};

struct ManifestShortcut {
    std::string folder;
    // Destination path of a file of the package.
    std::string target;
    std::string name;
    std::string description;
    std::string parameters;
    std::string iconFile;
    uint8_t iconIndex = 0;
    std::vector<std::string> components;
    int line = 0;
};

struct ManifestInternetShortcut {
    std::string folder;
    std::string name;
    std::string url;
    std::string iconFile;
    uint8_t iconIndex = 0;
    std::vector<std::string> components;
    int line = 0;
};

struct ManifestRegistryEntry {
    // Full root name: "HKEY_LOCAL_MACHINE".
    std::string root;
    std::string subkey;
    // string, dword, binary, note (value noted for removal), notekey (whole
    // key noted for removal), createkey (the key only).
    std::string type;
    std::string valueName;
    std::string text;
    uint32_t number = 0;
    std::string binary;
    int line = 0;
};

struct ManifestVerb {
    std::string verb;
    std::string target;
    std::string parameters;
    int line = 0;
};

struct ManifestFileType {
    std::string extension;
    std::string description;
    std::string iconFile;
    uint8_t iconIndex = 0;
    bool selected = true;
    std::vector<ManifestVerb> verbs;
    int line = 0;
};

struct PackageManifest {
    std::filesystem::path baseFolder;

    std::string publisherName;
    std::string publisherURL;
    std::string productName;
    std::string productURL;
    std::string productVersion;
    int32_t releaseDate = 0;
    std::string headerNote;
    std::filesystem::path icon;
    std::filesystem::path readme;
    std::filesystem::path license;
    std::filesystem::path supportLibrary;
    std::string appFolder;
    std::string appCommonFolder;
    std::string appMenu;
    bool showAdvanced = true;
    bool shadedWindow = false;
    TFontRecord headerFont{"MS Sans Serif", 0x80000008u, 8, 0, 1};
    int32_t volumeSize = 0;
    int compression = 6;

    bool hasBackground = false;
    std::filesystem::path backgroundImage;
    std::string backgroundTopText;
    std::string backgroundBottomText;
    TBackgroundRecord background;

    // Number → text; replaces lines of the default table.
    std::map<int, std::string> messages;

    std::vector<ManifestComponent> components;
    std::vector<ManifestFile> files;
    std::vector<ManifestShortcut> shortcuts;
    std::vector<ManifestInternetShortcut> internetShortcuts;
    std::vector<ManifestRegistryEntry> registry;
    std::vector<ManifestFileType> fileTypes;

    bool finishReboot = false;
    bool finishOpenMenu = false;
    bool finishKeepOpen = false;
    std::string runFile;
    std::string runParameters;
    std::string uninstallRunFile;
    std::string uninstallRunParameters;
    bool createUninstallShortcut = true;
    bool removeObsoleteFiles = false;
    bool updateOnly = false;
    uint16_t minimumPreviousDate = 0;
    std::string updateBlockedLines[3];
};

// Parses a manifest; relative source paths are taken from `baseFolder`.
PackageManifest ParseManifest(std::string_view text, const std::filesystem::path& baseFolder);
PackageManifest LoadManifest(const std::filesystem::path& file);

// Days since 30 December 1899 of "yyyy-mm-dd", or a plain day number.
int32_t ParseDayNumber(std::string_view text);

}  // namespace mkpackage
