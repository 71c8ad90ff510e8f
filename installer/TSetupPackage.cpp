/*
 * Reads the package header through TPackageFile in the order it is stored, extracts support files
 * to the temp folder, and inflates stored files to their targets. The header is read in parts
 * (start-up, product settings, app folders, background, install data). Each part that reads the
 * file resumes at headerOffset_ in volume 1 and saves its end there again. Settings fields come
 * from settingsText_ through a separate cursor, so they must be taken in fixed order. Support
 * files are the next stored blocks, taken in the order their fields name them, and Close deletes
 * them again.
 */
#include "installer/TSetupPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <type_traits>

#include "installer/ESetupError.h"
#include "installer/FolderMacros.h"
#include "installer/FormatText.h"
#include "installer/Inflate.h"
#include "installer/ReplaceAtRestart.h"
#include "installer/TByteReader.h"
#include "installer/TSetupDataFileStream.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// Ends each field in the settings text.
constexpr char kFieldEnd = '\x0C';
// Largest single write and the size of the inflate input and output buffers.
constexpr size_t kPiece = 65536;
// Registry and path limits keep real folder trees far shallower.
constexpr int kMaxFolderDepth = 128;

// A drive letter with colon ("C:...") or a leading "\\" counts as already in Windows form.
bool IsWindowsForm(std::string_view path) {
    return (path.size() >= 2 && path[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(path[0]))) ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

std::string WindowsForm(const std::string& path) {
    return IsWindowsForm(path) ? path : platform::ToWindowsPath(path);
}

// Tries TMPDIR if it names a directory, then /tmp, then the program's folder.
std::string SystemTempFolder() {
    std::error_code ec;
    const char* env = std::getenv("TMPDIR");
    if (env && *env && fs::is_directory(env, ec)) return env;
    if (fs::is_directory("/tmp", ec)) return "/tmp";
    return platform::ProgramFolder();
}

// Writes in pieces of at most kPiece and advances past partial writes. EINTR is retried. A write
// that returns 0 is reported as EIO.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        size_t piece = size < kPiece ? size : kPiece;
        ssize_t n = ::write(fd, data, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ESetupError(std::strerror(n < 0 ? errno : EIO));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Linux has no file type that says "program": files that start like one get
// execute permission wherever they have read permission.
void MarkExecutableIfProgram(int fd, const unsigned char* start, size_t size) {
    // An ELF header or a "#!" script line marks a program.
    bool program = (size >= 4 && std::memcmp(start,
                                             "\x7f"
                                             "ELF",
                                             4) == 0) ||
                   (size >= 2 && start[0] == '#' && start[1] == '!');
    struct stat st {};
    // Shifting the read bits right by two gives the matching execute bits: 0644 becomes 0755, and
    // 0640 becomes 0750.
    if (program && ::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode | ((st.st_mode & 0444) >> 2));
}

// Closes the descriptor on scope exit unless fd was set to -1, which ExtractFile does after
// closing it itself.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// packagePath_ is declared before file_, so it is already converted when file_ is built from it.
// The temp folder ends with a backslash so file names can be appended directly.
TSetupPackage::TSetupPackage(std::string packagePath, std::string tempFolder)
    : packagePath_(WindowsForm(packagePath)),
      tempFolder_(platform::IncludeTrailingBackslash(
          WindowsForm(tempFolder.empty() ? SystemTempFolder() : tempFolder))),
      file_(packagePath_) {
    // Capturing this is only valid while the object stays put, which its deleted copy operations
    // help ensure.
    file_.SetVolumePrompt([this](int volume) { PromptForVolume(volume); });
}

TSetupPackage::~TSetupPackage() {
    Close();
}

void TSetupPackage::Close() {
    file_.Close();
    // Support files are removed newest first, and failures are ignored. Clearing both lists
    // afterwards makes SupportPath return "".
    for (auto it = supportPaths_.rbegin(); it != supportPaths_.rend(); ++it) {
        std::error_code ignored;
        fs::remove(platform::ToHostPath(*it), ignored);
    }
    supportPaths_.clear();
    supportNames_.clear();
}

void TSetupPackage::PromptForVolume(int volume) {
    // Message 50 gets the volume number. A prompt set by the caller replaces the message box
    // entirely.
    std::string text = FormatText(Message(50), {int64_t(volume)});
    if (volumePrompt_) {
        volumePrompt_(volume, text, Caption());
        return;
    }
    platform::MessageBox(text, Caption(), platform::kMbOk);
    // The pause keeps the volume search from spinning when the box cannot wait for an answer.
    if (!platform::MessageBoxIsInteractive()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

const std::string& TSetupPackage::Message(int n) const {
    static const std::string empty;
    // A negative n or one past the table gives a shared empty string. A short message table
    // therefore yields empty texts rather than an error.
    return n >= 0 && size_t(n) < messages_.size() ? messages_[n] : empty;
}

std::string TSetupPackage::PublisherDisplay() const {
    if (settings_.publisherURL.empty()) return settings_.publisherName;
    return settings_.publisherName + " (" + settings_.publisherURL + ")";
}

std::string TSetupPackage::ProductTitle() const {
    std::string title = settings_.productName;
    if (!settings_.productVersion.empty()) title += " " + settings_.productVersion;
    // With publisher "Pub", product "Tool" and version "2.1" the title is "Pub Tool 2.1". Each
    // empty part is left out along with its space.
    if (!settings_.publisherName.empty()) title = settings_.publisherName + " " + title;
    return title;
}

std::string TSetupPackage::Caption() const {
    return FormatText(Message(0), {ProductTitle()});
}

std::vector<std::string> TSetupPackage::SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF counts as one break. "a\r\nb\n\nc" gives "a", "b", "" and "c", while "a\n" gives
        // only "a".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// Header items are read strictly in order from volume 1; between the parts
// the package may have been moved elsewhere, so each part starts where the
// previous one ended.
void TSetupPackage::ResumeHeader() {
    if (!file_.IsOpen()) throw ESetupError("The setup package is not open.");
    // Global position 0 lies in volume 1, so this returns to volume 1 even if stored files were
    // read from later volumes in between.
    file_.SeekPackage(0);
    file_.SeekInVolume(headerOffset_);
}

void TSetupPackage::SuspendHeader() {
    headerOffset_ = file_.Offset();
}

// A 32-bit length and that many bytes of the current volume, checked against
// what the volume holds before anything is allocated.
std::string TSetupPackage::ReadStoredBlock() {
    // A length below 1 gives an empty text, and only the length word is consumed.
    int32_t length = file_.ReadInt();
    if (length < 1) return std::string();
    // A length of 5,000,000 with 1,000 bytes left in the volume fails here instead of allocating.
    if (uint64_t(length) > file_.LeftInVolume())
        throw ESetupError("Read beyond the end of the setup package file");
    std::string packed(static_cast<size_t>(length), '\0');
    file_.ReadExact(packed.data(), packed.size());
    // The block is inflated as one unit, so it must lie entirely in the current volume.
    return InflateWhole(packed.data(), packed.size());
}

std::string TSetupPackage::ReadPackedText() {
    return ReadStoredBlock();
}

std::string TSetupPackage::NextSettingsField() {
    // With "A\x0CB\x0C" the calls give "A", then "B", and the third throws.
    size_t end = settingsText_.find(kFieldEnd, settingsPos_);
    if (end == std::string::npos)
        throw ESetupError("The setup package is damaged: a setting is missing or not terminated.");
    std::string field = settingsText_.substr(settingsPos_, end - settingsPos_);
    settingsPos_ = end + 1;
    return field;
}

void TSetupPackage::ReadStartupHeader() {
    file_.Open();
    // DataOffset is a dword at position 144 of volume 1; the header items start at the offset it
    // gives.
    file_.SeekInVolume(kDataOffsetPosition);
    dataOffset_ = file_.ReadDword();
    file_.SeekInVolume(dataOffset_);
    // The volume size is set before any SeekPackage, because global positions are mapped to
    // volumes with it.
    file_.SetVolumeSize(file_.ReadInt());
    messages_ = SplitLines(ReadPackedText());
    settingsText_ = ReadPackedText();
    settingsPos_ = 0;
    showAdvanced_ = file_.ReadByte() != 0;
    shadedWindow_ = file_.ReadByte() != 0;
    char font[TFontRecord::kSize];
    // The font record has a fixed size and is parsed from this copy, so its parser cannot read
    // past it.
    file_.ReadExact(font, sizeof font);
    TByteReader fontReader(std::string_view(font, sizeof font), "the header font");
    headerFont_ = TFontRecord::Read(fontReader);
    hasBackground_ = file_.ReadByte() != 0;
    if (hasBackground_) background_ = TBackgroundRecord::Parse(ReadStoredBlock());
    SuspendHeader();
}

void TSetupPackage::ReadProductSettings() {
    ResumeHeader();
    Settings& s = settings_;
    s.publisherName = NextSettingsField();
    s.publisherURL = NextSettingsField();
    s.productName = NextSettingsField();
    s.productURL = NextSettingsField();
    s.productVersion = NextSettingsField();
    // strtol gives 0 for a field that is not a decimal number.
    s.releaseDate = static_cast<int32_t>(std::strtol(NextSettingsField().c_str(), nullptr, 10));
    s.headerNote = NextSettingsField();
    // Each non-empty name takes the package's next stored block. The blocks are therefore stored
    // in this order, one for each name that is present.
    for (std::string* field : {&s.iconFile, &s.readmeFile, &s.licenseFile, &s.supportLibrary}) {
        *field = NextSettingsField();
        if (!field->empty()) ExtractSupportFile(*field);
    }
    SuspendHeader();
}

// Reads only from the settings text, so the file position is not touched.
void TSetupPackage::ReadAppFolderSettings() {
    settings_.appFolder = NextSettingsField();
    settings_.appCommonFolder = NextSettingsField();
    settings_.appMenu = NextSettingsField();
}

void TSetupPackage::ReadBackgroundSettings() {
    // Without a background these three fields are not consumed.
    if (!hasBackground_) return;
    ResumeHeader();
    settings_.backgroundImage = NextSettingsField();
    settings_.backgroundTopText = NextSettingsField();
    settings_.backgroundBottomText = NextSettingsField();
    if (!settings_.backgroundImage.empty()) ExtractSupportFile(settings_.backgroundImage);
    SuspendHeader();
}

std::string TSetupPackage::SupportPath(const std::string& settingsName) const {
    // Names are compared exactly, and the first match wins when the same name was extracted twice.
    for (size_t i = 0; i < supportNames_.size(); ++i)
        if (supportNames_[i] == settingsName) return supportPaths_[i];
    return std::string();
}

int TSetupPackage::ExtractSupportFile(const std::string& name) {
    // Only the name's last part is used in the temp folder: a package cannot
    // place files elsewhere with "..\" or a drive.
    std::string base = platform::ExtractFileName(name);
    if (base.empty() || base == "." || base == "..")
        throw ESetupError("The setup package is damaged: \"" + name +
                          "\" is not a file name for a support file.");
    std::string ext = platform::ExtractFileExt(base);
    std::string stem = base.substr(0, base.size() - ext.size());
    std::string path;
    int fd = -1;
    for (int n = 1; fd < 0; ++n) {
        path = tempFolder_ + (n == 1 ? base : stem + std::to_string(n) + ext);
        std::string host = platform::ToHostPath(path).string();
        // O_EXCL never reuses an existing file, and O_NOFOLLOW refuses a symbolic link in the
        // final position. Only EEXIST leads to the next number; any other error, or reaching
        // 100000, stops the extraction.
        fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || n >= 100000))
            throw ESetupError("An error occurred while trying to extract " + path +
                              " from the setup package:\r" + std::strerror(errno));
    }
    FileCloser closer{fd};
    // Name and path are recorded before the data is read, so Close deletes the file even when
    // extraction fails. The returned index is the support file's position, which FileName uses as
    // its file index.
    int index = static_cast<int>(supportNames_.size());
    supportNames_.push_back(name);
    supportPaths_.push_back(path);
    try {
        std::string data = ReadStoredBlock();
        WriteAll(fd, data.data(), data.size());
    } catch (const std::exception& e) {
        throw ESetupError("An error occurred while trying to extract " + path +
                          " from the setup package:\r" + e.what());
    }
    return index;
}

void TSetupPackage::SeekPackage(uint32_t globalPosition) {
    file_.SeekPackage(globalPosition);
}

void TSetupPackage::ReadFailure(const std::string& target) const {
    // Message 72 gets the target's file name and the publisher, and message 70 follows after a
    // blank line.
    throw ESetupError(
        FormatText(Message(72), {platform::ExtractFileName(target), PublisherDisplay()}) + "\r\r" +
        Message(70));
}

void TSetupPackage::WriteFailure(const std::string& target) const {
    throw ESetupError(FormatText(Message(73), {target}) + "\r\r" + Message(70));
}

void TSetupPackage::ExtractFile(const std::string& target, std::string& actualPath) {
    uint32_t stored = 0;
    try {
        unsigned char length[4];
        // The length word is read through a 4-byte stream so that it too can run across a volume
        // boundary. Its bytes are joined low byte first.
        TSetupDataFileStream lengthStream(file_, 4);
        if (lengthStream.Read(length, 4) != 4) ReadFailure(target);
        int32_t l = static_cast<int32_t>(uint32_t(length[0]) | uint32_t(length[1]) << 8 |
                                         uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24);
        // A length below 1 means nothing is stored. The target is still created or truncated, and
        // no inflating happens.
        stored = l < 1 ? 0 : static_cast<uint32_t>(l);
    } catch (const ESetupError&) {
        ReadFailure(target);
    }
    TSetupDataFileStream stream(file_, stored);

    actualPath = target;
    std::string host = platform::ToHostPath(target).string();
    // When the target cannot be opened, ReplaceAtRestart supplies another path. That path is
    // opened without O_CREAT, so the file must already exist there.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        try {
            actualPath = ReplaceAtRestart(target);
        } catch (const ESetupError&) {
            WriteFailure(target);
        }
        host = platform::ToHostPath(actualPath).string();
        fd = ::open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) WriteFailure(target);
    }
    FileCloser closer{fd};

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) ReadFailure(target);
    // inflateEnd runs on every exit from here on, including the throws from the failure helpers.
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, inflateEnd);
    std::unique_ptr<unsigned char[]> in(new unsigned char[kPiece]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kPiece]);
    bool first = true;
    bool finished = stored == 0;
    while (!finished) {
        // Input is refilled only once zlib has used all of it.
        if (zs.avail_in == 0) {
            size_t n = 0;
            try {
                n = stream.Read(in.get(), kPiece);
            } catch (const ESetupError&) {
                ReadFailure(target);
            }
            // A stored length that ends before Z_STREAM_END leaves nothing to read, which is
            // reported as a read failure.
            if (n == 0) ReadFailure(target);  // the stored data ends inside the stream
            zs.next_in = in.get();
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = out.get();
        zs.avail_out = kPiece;
        int rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only means this call could make no progress; the loop goes on and refills
        // input.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ReadFailure(target);
        size_t produced = kPiece - zs.avail_out;
        if (produced > 0) {
            try {
                WriteAll(fd, reinterpret_cast<const char*>(out.get()), produced);
            } catch (const ESetupError&) {
                WriteFailure(target);
            }
            // Only the first inflated piece is checked for a program signature, because the
            // signature sits at the very start of the file.
            if (first) MarkExecutableIfProgram(fd, out.get(), produced);
            first = false;
            if (progress_) progress_(static_cast<uint32_t>(produced));
        }
        // Stops at the end of the zlib stream; any stored bytes after it are left unread.
        finished = rc == Z_STREAM_END;
    }
    // Closing explicitly lets an error at close be reported as a write failure. The closer is
    // disarmed first so the descriptor is not closed twice.
    if (::close(fd) != 0) {
        closer.fd = -1;
        WriteFailure(target);
    }
    closer.fd = -1;
}

uint16_t TSetupPackage::FileIndexOrNone(uint16_t index, bool zeroIsNone, const char* what) const {
    // When zeroIsNone is set, 0 means no file. Otherwise an index must be below FileCount: index 7
    // with 5 files throws.
    if (zeroIsNone && index == 0) return index;
    if (index >= FileCount())
        throw ESetupError(std::string("The setup package is damaged: ") + what + " names file " +
                          std::to_string(index) + " of only " + std::to_string(FileCount()) + ".");
    return index;
}

const std::string& TSetupPackage::FileName(size_t index) const {
    static const std::string empty;
    // Support files come first in the index space, then the listed names. With 2 support files,
    // index 3 is fileNames_[1].
    if (index < supportNames_.size()) return supportNames_[index];
    index -= supportNames_.size();
    return index < fileNames_.size() ? fileNames_[index] : empty;
}

void TSetupPackage::ReadFolder(TComponentFolder& folder, const FolderMacros& macros, int depth) {
    // Each byte is either 0xFF (end of this folder), 0xFE (its item block, which also ends it) or
    // the length of a child's name.
    if (depth > kMaxFolderDepth)
        throw ESetupError("The setup package is damaged: a folder tree is nested too deeply.");
    for (;;) {
        uint8_t b = file_.ReadByte();
        if (b == 0xFF) return;
        if (b == 0xFE) {
            folder.itemBytes = ReadPackedText();
            folder.items = ParseFolderItems(folder.itemBytes, FileCount());
            return;
        }
        std::string name(b, '\0');
        file_.ReadExact(name.data(), name.size());
        TComponentFolder& child = folder.AddChild(name);
        // Only top-level names are expanded with the macros. Deeper folders inherit the shared
        // flag from their parent.
        if (folder.IsRoot()) {
            FolderMacros::Expansion expansion = macros.ExpandFolderMacro(name);
            child.expandedName = expansion.text;
            child.shared = expansion.shared;
        } else {
            child.shared = folder.shared;
        }
        ReadFolder(child, macros, depth + 1);
    }
}

void TSetupPackage::ReadInstallData(const FolderMacros& macros) {
    ResumeHeader();
    // Components.
    int componentCount = file_.ReadByte();
    components_.clear();
    components_.reserve(componentCount);
    for (int i = 0; i < componentCount; ++i) {
        // Each component is parsed from its own block, knowing the component count, and starts
        // with an empty root folder.
        components_.push_back(TComponentData::Parse(ReadPackedText(), componentCount));
        components_.back().root = std::make_unique<TComponentFolder>();
    }
    // File names and tables.
    fileNames_ = SplitLines(ReadPackedText());
    // Support files and listed files share one index space. Each file costs 24 bytes in the tables
    // (six dwords), so 13 files need 312 bytes in the volume before any table is sized.
    size_t n = supportNames_.size() + fileNames_.size();
    if (uint64_t(n) * 24 > file_.LeftInVolume())
        throw ESetupError("Read beyond the end of the setup package file");
    // Each dword is cast to the table's element type, which makes the dates signed.
    auto readDwords = [&](auto& table) {
        table.resize(n);
        for (auto& value : table)
            value = static_cast<std::decay_t<decltype(value)>>(file_.ReadDword());
    };
    readDwords(dataPosition_);
    readDwords(fileDate_);
    fileVersion_.resize(n);
    for (auto& version : fileVersion_) {
        version.low = file_.ReadDword();
        version.high = file_.ReadDword();
    }
    readDwords(fileSize_);
    readDwords(fileCRC_);
    installedPaths_.assign(n, std::string());
    // Folder trees, one per component.
    for (auto& component : components_) ReadFolder(*component.root, macros, 0);
    registryTree_ = TRegistryTree::Parse(ReadPackedText());
    fileTypes_ = TFileType::ParseBlock(ReadPackedText(), n);
    // Finish, uninstall and update items.
    finishFlags_ = file_.ReadByte();
    runFileIndex_ = kNoFile;
    runParameters_.clear();
    // The run file is read only when its flag is set, and its index must be valid; 0 is not
    // treated as "none".
    if (finishFlags_ & kFinishRunFile) {
        runFileIndex_ = FileIndexOrNone(file_.ReadWord(), false, "the program run at the end");
        runParameters_ = ReadPackedText();
    }
    // The uninstall parameters follow only when its index is not 0.
    uninstallRunFileIndex_ = FileIndexOrNone(file_.ReadWord(), true, "the uninstall program");
    uninstallRunParameters_.clear();
    if (uninstallRunFileIndex_ != 0) uninstallRunParameters_ = ReadPackedText();
    createUninstallShortcut_ = file_.ReadByte() != 0;
    updateFlags_ = file_.ReadByte();
    minimumPreviousDate_ = file_.ReadWord();
    updateBlockedLines_ = {};
    // Without kUpdateOnly the three lines stay empty and no texts are read.
    if (updateFlags_ & kUpdateOnly)
        for (auto& line : updateBlockedLines_) line = ReadPackedText();
    SuspendHeader();
}

void TSetupPackage::ExpandTopLevelFolders(const FolderMacros& macros) {
    for (auto& component : components_)
        for (auto& [name, folder] : component.root->children)
            folder->expandedName = macros.ExpandFolderMacro(folder->name).text;
}

void TSetupPackage::ReadWholeHeader(FolderMacros& macros) {
    ReadStartupHeader();
    ReadProductSettings();
    // The app folder fields must be read before the macros can define those folders, and the
    // folders are resolved before ReadInstallData expands folder names with them.
    ReadAppFolderSettings();
    macros.SetPackagePath(packagePath_);
    macros.DefineAppFolders(settings_.appFolder, settings_.appCommonFolder, settings_.appMenu,
                            Message(31), Message(32), Message(33));
    ReadBackgroundSettings();
    macros.ResolveNamedFolders();
    ReadInstallData(macros);
}
