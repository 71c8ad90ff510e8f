#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/TSpecialFolder.h"

// Folder macros: every path in a package starts with one ("%APPFOLDER%\Data",
// "%SYSTEM%"). This holds the named install folders (from the package, the
// support library, the previous installation and the user), the system
// folders found on this machine, and the expansion of macros in paths and
// texts, with the "shared" flag an expansion reports.
class FolderMacros {
  public:
    struct Expansion {
        std::string text;
        uint8_t shared = 0;
    };

    // The package file (argument 1, Windows form) for %SETUPFOLDER% and %SETUPDRIVE%.
    void SetPackagePath(std::string packagePath) { packagePath_ = std::move(packagePath); }

    // Fills the system folders from the platform and the registry; missing
    // keys and values fall back to the usual defaults silently.
    void DetectSystemFolders();
    // Sets one system folder directly ("%WINDOWS%"), for callers that know better.
    void SetSystemFolder(std::string_view macro, std::string path);
    // The detected path of a system folder macro, or nullptr before detection.
    const std::string* SystemFolder(std::string_view macro) const;
    // %WINDOWS% + "\WININIT.INI".
    const std::string& WininitPath() const { return wininitPath_; }

    // The application folders from the package's settings; empty ones stay
    // undefined. Captions are the package's messages 31, 32 and 33.
    void DefineAppFolders(std::string_view appFolder, std::string_view appCommonFolder,
                          std::string_view appMenu, std::string_view appFolderCaption,
                          std::string_view appCommonFolderCaption, std::string_view appMenuCaption);
    // The support library's named folders: entries of three "|"-terminated
    // fields (macro, caption, path; "*" in front of the path: shared). An entry
    // cut short ends the text.
    void AddInstallFolders(std::string_view text);
    // The support library's folder text: macros each followed by an optional
    // "*" (shared) and a path, with nothing in between.
    void SetSupportFolderText(std::string text) { supportFolderText_ = std::move(text); }
    // Expands each named folder's path once, in list order, so a folder may
    // build on one listed before it.
    void ResolveNamedFolders();

    // Expands a macro at the very start of `text`; anything else comes back
    // unchanged with shared 0. The substituted path is not expanded again.
    Expansion ExpandFolderMacro(std::string_view text) const;
    // Expands every macro anywhere in `text`; unknown ones stay as written.
    std::string ExpandAllMacros(std::string_view text) const;

    // The named folders in list order; lookups take the first match.
    std::vector<TSpecialFolder>& Folders() { return folders_; }
    const std::vector<TSpecialFolder>& Folders() const { return folders_; }
    TSpecialFolder* FindFolder(std::string_view name);
    const TSpecialFolder* FindFolder(std::string_view name) const;
    TSpecialFolder& AddFolder(std::string_view name, std::string caption, std::string path,
                              uint8_t shared);

  private:
    struct SystemEntry {
        std::string macro;
        std::string path;
        uint8_t shared;
    };
    SystemEntry* FindSystem(std::string_view macro);
    const SystemEntry* FindSystem(std::string_view macro) const;
    bool ExpandFromSupportText(const std::string& macro, std::string_view rest,
                               Expansion& out) const;

    std::string packagePath_;
    std::vector<TSpecialFolder> folders_;
    std::vector<SystemEntry> system_;
    std::string wininitPath_;
    std::string supportFolderText_;
};
