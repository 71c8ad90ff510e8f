#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/TBackgroundRecord.h"
#include "installer/TComponentData.h"
#include "installer/TFileType.h"
#include "installer/TFontRecord.h"
#include "installer/TPackageFile.h"
#include "installer/TRegistryTree.h"

class FolderMacros;

// The package as the installer reads it: the open package file, the header
// items in the order they are stored, the support files extracted to the temp
// folder and the file tables. The wizard owns one of these and drives it in
// two parts: the start-up part (items 1-10) while its window is created and
// first shown, and the install data (items 11-19) once installing is
// possible. Silent runs use the same order. Everything here is plain C++; no
// window is involved.
//
// Header data that inflates correctly but is structurally wrong (a field
// without its terminator, a count or text running past its block, a file
// index beyond the file tables) raises ESetupError; nothing reads outside its
// buffer.
class TSetupPackage {
  public:
    static constexpr uint32_t kDataOffsetPosition = 144;
    static constexpr uint32_t kSupportFile = 0xFFFFFFFF;
    static constexpr uint32_t kNoVersion = 0xB669FD2E;
    static constexpr uint16_t kNoFile = 0xFFFF;

    // FinishFlags bits.
    enum : uint8_t {
        kFinishReboot = 1,
        kFinishOpenMenu = 2,
        kFinishRunFile = 4,
        kFinishKeepOpen = 0x80,
    };
    // UpdateFlags bits.
    enum : uint8_t { kUpdateRemoveObsolete = 1, kUpdateOnly = 2 };

    struct Settings {
        std::string publisherName;
        std::string publisherURL;
        std::string productName;
        std::string productURL;
        std::string productVersion;
        // Days since 30 December 1899.
        int32_t releaseDate = 0;
        std::string headerNote;
        std::string iconFile;
        std::string readmeFile;
        std::string licenseFile;
        std::string supportLibrary;
        std::string appFolder;
        std::string appCommonFolder;
        std::string appMenu;
        std::string backgroundImage;
        std::string backgroundTopText;
        std::string backgroundBottomText;
    };

    struct FileVersion {
        uint32_t low = kNoVersion;  // build, release
        uint32_t high = 0;          // major, minor
    };

    // Asked while a volume is missing; returns when the user has been asked
    // to provide it. `text` is message 50 for the volume, `caption` the
    // wizard's caption.
    using VolumePrompt =
        std::function<void(int volume, const std::string& text, const std::string& caption)>;
    // Inflated bytes written so far by ExtractFile, piece by piece.
    using Progress = std::function<void(uint32_t bytes)>;

    // `packagePath`: argument 1 (a host path or a Windows-form path).
    // `tempFolder`: where support files go (Windows or host form); empty:
    // the system's temp folder.
    explicit TSetupPackage(std::string packagePath, std::string tempFolder = {});
    ~TSetupPackage();
    TSetupPackage(const TSetupPackage&) = delete;
    TSetupPackage& operator=(const TSetupPackage&) = delete;

    // The default prompt shows a message box; where no one can answer it
    // (silent or headless runs, where the box goes to standard error) it
    // waits about a second before the volume is looked for again.
    void SetVolumePrompt(VolumePrompt prompt) { volumePrompt_ = std::move(prompt); }
    void SetProgress(Progress progress) { progress_ = std::move(progress); }

    // --- Start-up part --------------------------------------------------
    // Opens the package and reads DataOffset, VolumeSize, the message table,
    // the settings text, ShowAdvanced, ShadedWindow, HeaderFont,
    // HasBackground and the background record.
    void ReadStartupHeader();
    // Settings fields 1-11, extracting the icon, readme, licence and support
    // library that they name.
    void ReadProductSettings();
    // Settings fields 12-14: the application folders.
    void ReadAppFolderSettings();
    // With HasBackground: settings fields 15-17 and the background image.
    void ReadBackgroundSettings();

    // --- Install data -----------------------------------------------------
    // Components, file names, file tables, folder trees (top-level names
    // expanded with `macros`), registry tree, file types, finish, uninstall
    // and update items.
    void ReadInstallData(const FolderMacros& macros);
    // Expands every component's top-level folder names again (after the
    // install folders changed); the shared flags keep their first values.
    void ExpandTopLevelFolders(const FolderMacros& macros);

    // Everything in one go, in the order a silent run reads it, with the
    // system folders as `macros` holds them (for tools and tests).
    void ReadWholeHeader(FolderMacros& macros);

    // --- Reader -------------------------------------------------------------
    std::string ReadPackedText();
    std::string NextSettingsField();
    // Extracts the next stored support file to the temp folder as `name`
    // (numbered when the name is taken) and returns its file index.
    int ExtractSupportFile(const std::string& name);
    void SeekPackage(uint32_t globalPosition);
    // Inflates the stored file at the current position into `target`, or into
    // a substitute that replaces it at the next restart when `target` cannot
    // be opened for writing; `actualPath` is the file written.
    void ExtractFile(const std::string& target, std::string& actualPath);
    // Closes the package and deletes the extracted support files.
    void Close();

    // --- What was read ------------------------------------------------------
    const std::string& PackagePath() const { return packagePath_; }
    const std::string& TempFolder() const { return tempFolder_; }
    int32_t VolumeSize() const { return file_.VolumeSize(); }
    uint32_t DataOffset() const { return dataOffset_; }
    const std::vector<std::string>& Messages() const { return messages_; }
    // Line `n` of the message table; empty when the table is shorter.
    const std::string& Message(int n) const;
    const Settings& GetSettings() const { return settings_; }
    std::string PublisherDisplay() const;
    std::string ProductTitle() const;
    // Message 0 with the product title: the wizard's caption.
    std::string Caption() const;

    bool ShowAdvanced() const { return showAdvanced_; }
    bool ShadedWindow() const { return shadedWindow_; }
    const TFontRecord& HeaderFont() const { return headerFont_; }
    bool HasBackground() const { return hasBackground_; }
    const TBackgroundRecord& Background() const { return background_; }

    // Support files: names as given in the settings, and their temp paths.
    const std::vector<std::string>& SupportNames() const { return supportNames_; }
    const std::vector<std::string>& SupportPaths() const { return supportPaths_; }
    // Temp path of the support file named by a settings field, or "".
    std::string SupportPath(const std::string& settingsName) const;

    std::vector<TComponentData>& Components() { return components_; }
    const std::vector<TComponentData>& Components() const { return components_; }
    const std::vector<std::string>& ListedFileNames() const { return fileNames_; }
    size_t FileCount() const { return dataPosition_.size(); }
    // Support-file name or listed name of a file index.
    const std::string& FileName(size_t index) const;
    const std::vector<uint32_t>& DataPosition() const { return dataPosition_; }
    const std::vector<int32_t>& FileDate() const { return fileDate_; }
    const std::vector<FileVersion>& FileVersions() const { return fileVersion_; }
    const std::vector<uint32_t>& FileSize() const { return fileSize_; }
    const std::vector<uint32_t>& FileCRC() const { return fileCRC_; }
    // Where each file is installed in this run (filled by the install engine).
    std::vector<std::string>& InstalledPaths() { return installedPaths_; }

    const TRegistryTree& RegistryTree() const { return registryTree_; }
    std::vector<TFileType>& FileTypes() { return fileTypes_; }
    const std::vector<TFileType>& FileTypes() const { return fileTypes_; }

    uint8_t FinishFlags() const { return finishFlags_; }
    void SetFinishFlags(uint8_t flags) { finishFlags_ = flags; }
    uint16_t RunFileIndex() const { return runFileIndex_; }
    const std::string& RunParameters() const { return runParameters_; }
    uint16_t UninstallRunFileIndex() const { return uninstallRunFileIndex_; }
    const std::string& UninstallRunParameters() const { return uninstallRunParameters_; }
    bool CreateUninstallShortcut() const { return createUninstallShortcut_; }
    uint8_t UpdateFlags() const { return updateFlags_; }
    uint16_t MinimumPreviousDate() const { return minimumPreviousDate_; }
    const std::array<std::string, 3>& UpdateBlockedLines() const { return updateBlockedLines_; }

    // Splits at CR, LF or CR LF; a last line without terminator counts, an
    // empty text after the last terminator does not.
    static std::vector<std::string> SplitLines(std::string_view text);

  private:
    void ResumeHeader();
    void SuspendHeader();
    std::string ReadStoredBlock();
    uint16_t FileIndexOrNone(uint16_t index, bool zeroIsNone, const char* what) const;
    void ReadFolder(TComponentFolder& folder, const FolderMacros& macros, int depth);
    void PromptForVolume(int volume);
    [[noreturn]] void ReadFailure(const std::string& target) const;
    [[noreturn]] void WriteFailure(const std::string& target) const;

    std::string packagePath_;
    std::string tempFolder_;
    TPackageFile file_;
    VolumePrompt volumePrompt_;
    Progress progress_;
    // Where the next header item starts in volume 1.
    uint64_t headerOffset_ = 0;

    uint32_t dataOffset_ = 0;
    std::vector<std::string> messages_;
    std::string settingsText_;
    size_t settingsPos_ = 0;
    Settings settings_;
    bool showAdvanced_ = false;
    bool shadedWindow_ = false;
    TFontRecord headerFont_;
    bool hasBackground_ = false;
    TBackgroundRecord background_;

    std::vector<std::string> supportNames_;
    std::vector<std::string> supportPaths_;

    std::vector<TComponentData> components_;
    std::vector<std::string> fileNames_;
    std::vector<uint32_t> dataPosition_;
    std::vector<int32_t> fileDate_;
    std::vector<FileVersion> fileVersion_;
    std::vector<uint32_t> fileSize_;
    std::vector<uint32_t> fileCRC_;
    std::vector<std::string> installedPaths_;
    TRegistryTree registryTree_;
    std::vector<TFileType> fileTypes_;
    uint8_t finishFlags_ = 0;
    uint16_t runFileIndex_ = kNoFile;
    std::string runParameters_;
    uint16_t uninstallRunFileIndex_ = 0;
    std::string uninstallRunParameters_;
    bool createUninstallShortcut_ = false;
    uint8_t updateFlags_ = 0;
    uint16_t minimumPreviousDate_ = 0;
    std::array<std::string, 3> updateBlockedLines_;
};
