/*
 * Expands folder macros of the form %NAME% at the start of a path into folders. A macro is looked
 * up, in this order, among the named folders (from DefineAppFolders and AddInstallFolders), then
 * the system folders (set directly or by DetectSystemFolders), then the setup folder and drive
 * taken from the package path, and last in the support folder text. Each expansion also carries a
 * shared flag. ResolveNamedFolders expands the named folders' own paths, so it has to run after
 * the folders and system folders it refers to are set.
 */
#include "installer/FolderMacros.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Registry.h"

namespace {

// The platform's Windows and system folders on the C: drive.
constexpr const char* kWindowsFolder = "C:\\Windows";
constexpr const char* kSystemFolder = "C:\\Windows\\System";

// The order a macro is looked up in after the named folders.
constexpr const char* kSystemMacros[] = {
    "%PROGRAMFILES%", "%COMMONFILES%", "%STARTMENU%",   "%PROGRAMSMENU%", "%DESKTOP%",
    "%SENDTO%",       "%STARTUP%",     "%MYDOCUMENTS%", "%APPDATAROOT%",  "%COMMONAPPDATAROOT%",
    "%WINDOWS%",      "%SYSTEM%",      "%SYSTEMDRIVE%",
};

// Only ASCII letters and digits make up a macro name, so in "%MY_DIR%" the scan stops at the
// underscore and the text is left as it is.
bool IsMacroChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// A registry text counts when present and not empty; the original read it
// into a 261-byte buffer, so longer values never counted either.
bool ReadFolderValue(const platform::RegKey& key, std::string_view name, std::string& out) {
    std::string value;
    if (key.QueryString(name, value) != platform::kRegOk || value.empty() || value.size() > 260)
        return false;
    // With the trailing backslash removed, appending a part such as "\\Common Files" yields a
    // single separator.
    out = platform::ExcludeTrailingBackslash(value);
    return true;
}

bool FolderExists(const std::string& path) {
    std::error_code ec;
    // Errors go into ec and are not raised, so a path that is missing or cannot be read counts as
    // no folder.
    return std::filesystem::is_directory(platform::ToHostPath(path), ec);
}

}  // namespace

FolderMacros::SystemEntry* FolderMacros::FindSystem(std::string_view macro) {
    for (auto& e : system_)
        if (e.macro == macro) return &e;
    return nullptr;
}

const FolderMacros::SystemEntry* FolderMacros::FindSystem(std::string_view macro) const {
    for (const auto& e : system_)
        if (e.macro == macro) return &e;
    return nullptr;
}

void FolderMacros::SetSystemFolder(std::string_view macro, std::string path) {
    std::string name = Upper(macro);
    // Entries are keyed by the upper-case name, so "%windows%" and "%WINDOWS%" are one entry.
    // Setting an existing entry again replaces only its path and keeps its shared flag.
    if (SystemEntry* e = FindSystem(name)) {
        e->path = std::move(path);
        return;
    }
    uint8_t shared = name == "%COMMONFILES%" || name == "%WINDOWS%" || name == "%SYSTEM%";
    system_.push_back({name, std::move(path), shared});
}

const std::string* FolderMacros::SystemFolder(std::string_view macro) const {
    const SystemEntry* e = FindSystem(Upper(macro));
    return e ? &e->path : nullptr;
}

void FolderMacros::DetectSystemFolders() {
    using platform::RegKey;
    using platform::RegRoot;
    std::string windows = kWindowsFolder;
    std::string drive = platform::ExtractFileDrive(windows);
    // Falls back to C: whenever no drive can be taken from the Windows folder.
    if (drive.empty()) drive = "C:";
    std::string system = kSystemFolder;

    std::string programFiles = "C:\\Program Files";
    std::string commonFiles = programFiles + "\\Common Files";
    RegKey current;
    if (RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                     current) == platform::kRegOk) {
        ReadFolderValue(current, "ProgramFilesDir", programFiles);
        // Common Files is derived again from a Program Files folder that may have just come from
        // the registry. For example, ProgramFilesDir "D:\\Apps" with no CommonFilesDir gives
        // "D:\\Apps\\Common Files".
        if (!ReadFolderValue(current, "CommonFilesDir", commonFiles))
            commonFiles = programFiles + "\\Common Files";
    }

    std::string startMenu = windows + "\\Start Menu";
    std::string programs = startMenu + "\\Programs";
    std::string startup = programs + "\\StartUp";
    std::string desktop = windows + "\\Desktop";
    std::string sendTo = windows + "\\SendTo";
    std::string documents = drive + "\\My Documents";
    std::string appData = windows + "\\Application Data";
    std::string commonAppData = appData;

    const char* shellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    RegKey user;
    if (RegKey::Open(RegRoot::CurrentUser, shellFolders, user) == platform::kRegOk) {
        ReadFolderValue(user, "Start Menu", startMenu);
        // Programs and StartUp are built the same way, each on top of its parent as possibly
        // overridden just before.
        if (!ReadFolderValue(user, "Programs", programs)) programs = startMenu + "\\Programs";
        if (!ReadFolderValue(user, "Startup", startup)) startup = programs + "\\StartUp";
        ReadFolderValue(user, "Desktop", desktop);
        ReadFolderValue(user, "SendTo", sendTo);
        ReadFolderValue(user, "Personal", documents);
        // The common application data follows the user's AppData unless the all-users value below
        // replaces it.
        if (ReadFolderValue(user, "AppData", appData)) commonAppData = appData;
    }

    // The platform is of the NT family: menus, start-up entries and desktop
    // items go to the all-users folders whenever those exist.
    RegKey common;
    if (RegKey::Open(RegRoot::LocalMachine, shellFolders, common) == platform::kRegOk) {
        // A value replaces the per-user folder only when it can be read and names a folder that
        // exists on the host. Otherwise the per-user folder stays.
        auto takeExisting = [&](std::string_view name, std::string& target) {
            std::string value;
            if (ReadFolderValue(common, name, value) && FolderExists(value)) target = value;
        };
        takeExisting("Common Start Menu", startMenu);
        takeExisting("Common Programs", programs);
        takeExisting("Common Startup", startup);
        takeExisting("Common Desktop", desktop);
        takeExisting("Common AppData", commonAppData);
    }

    SetSystemFolder("%WINDOWS%", windows);
    SetSystemFolder("%SYSTEMDRIVE%", drive);
    SetSystemFolder("%SYSTEM%", system);
    SetSystemFolder("%PROGRAMFILES%", programFiles);
    SetSystemFolder("%COMMONFILES%", commonFiles);
    SetSystemFolder("%STARTMENU%", startMenu);
    SetSystemFolder("%PROGRAMSMENU%", programs);
    SetSystemFolder("%STARTUP%", startup);
    SetSystemFolder("%DESKTOP%", desktop);
    SetSystemFolder("%SENDTO%", sendTo);
    SetSystemFolder("%MYDOCUMENTS%", documents);
    SetSystemFolder("%APPDATAROOT%", appData);
    SetSystemFolder("%COMMONAPPDATAROOT%", commonAppData);
    wininitPath_ = windows + "\\WININIT.INI";
}

TSpecialFolder* FolderMacros::FindFolder(std::string_view name) {
    std::string key = Upper(name);
    for (auto& f : folders_)
        if (f.name == key) return &f;
    return nullptr;
}

const TSpecialFolder* FolderMacros::FindFolder(std::string_view name) const {
    // Shares the search of the non-const overload, which only reads folders_.
    return const_cast<FolderMacros*>(this)->FindFolder(name);
}

TSpecialFolder& FolderMacros::AddFolder(std::string_view name, std::string caption,
                                        std::string path, uint8_t shared) {
    // A second folder of the same name is appended rather than replaced, and FindFolder returns
    // the first one added.
    folders_.push_back({Upper(name), std::move(caption), std::move(path), shared});
    return folders_.back();
}

void FolderMacros::DefineAppFolders(std::string_view appFolder, std::string_view appCommonFolder,
                                    std::string_view appMenu, std::string_view appFolderCaption,
                                    std::string_view appCommonFolderCaption,
                                    std::string_view appMenuCaption) {
    auto define = [&](const char* macro, std::string_view path, std::string_view caption,
                      uint8_t shared) {
        // An empty path defines no folder, so the macro falls through to the later lookups.
        if (!path.empty())
            AddFolder(macro, std::string(caption), platform::ExcludeTrailingBackslash(path),
                      shared);
    };
    define("%APPFOLDER%", appFolder, appFolderCaption, 0);
    define("%APPCOMMONFOLDER%", appCommonFolder, appCommonFolderCaption, 1);
    define("%APPMENU%", appMenu, appMenuCaption, 0);
}

// The text holds records of name|caption|path| where every field ends in '|'. A record left
// without its closing fields is dropped, and so is everything after it.
void FolderMacros::AddInstallFolders(std::string_view text) {
    size_t pos = 0;
    auto field = [&](std::string& out) {
        size_t end = text.find('|', pos);
        if (end == std::string_view::npos) return false;
        out = std::string(text.substr(pos, end - pos));
        pos = end + 1;
        return true;
    };
    while (pos < text.size()) {
        std::string name, caption, path;
        if (!field(name) || !field(caption) || !field(path)) return;
        uint8_t shared = 0;
        // A leading '*' marks the folder as shared and is not kept in the path. For example,
        // "%DATA%|Data|*D:\\Data|" adds %DATA% with the caption Data, the path D:\\Data and shared
        // 1.
        if (!path.empty() && path[0] == '*') {
            shared = 1;
            path.erase(0, 1);
        }
        AddFolder(name, std::move(caption), platform::ExcludeTrailingBackslash(path), shared);
    }
}

void FolderMacros::ResolveNamedFolders() {
    // Each path is expanded once, in order. A folder whose path starts with another named folder's
    // macro gets that folder's path as it stands at this moment.
    for (auto& folder : folders_) folder.path = ExpandFolderMacro(folder.path).text;
}

bool FolderMacros::ExpandFromSupportText(const std::string& macro, std::string_view rest,
                                         Expansion& out) const {
    // The search runs on an upper-case copy but the slice comes from the original text; their
    // positions match because the conversion keeps every byte in place. With
    // "%DATA%*D:\\Data%LOGS%E:\\Logs", %DATA% gives D:\\Data with shared 1, and %LOGS% gives
    // E:\\Logs with shared 0.
    std::string upper = Upper(supportFolderText_);
    size_t at = upper.find(macro);
    if (at == std::string::npos) return false;
    size_t pos = at + macro.size();
    uint8_t shared = 0;
    if (pos < supportFolderText_.size() && supportFolderText_[pos] == '*') {
        shared = 1;
        ++pos;
    }
    // The path runs up to the next '%', where the following macro begins, or else to the end of
    // the text.
    size_t end = supportFolderText_.find('%', pos);
    if (end == std::string::npos) end = supportFolderText_.size();
    out.text = supportFolderText_.substr(pos, end - pos) + std::string(rest);
    out.shared = shared;
    return true;
}

FolderMacros::Expansion FolderMacros::ExpandFolderMacro(std::string_view text) const {
    Expansion out{std::string(text), 0};
    // Text that does not start with '%' comes back unchanged, with shared 0.
    if (text.empty() || text[0] != '%') return out;
    size_t end = 1;
    while (end < text.size() && IsMacroChar(text[end])) ++end;
    // A macro needs at least one name character and a closing '%'. So "%%", "%ABC" and "%A B%" all
    // stay as they are.
    if (end == 1 || end >= text.size() || text[end] != '%') return out;
    std::string macro = Upper(text.substr(0, end + 1));
    std::string_view rest = text.substr(end + 1);

    if (const TSpecialFolder* folder = FindFolder(macro))
        return {folder->path + std::string(rest), folder->shared};
    // Only names in kSystemMacros reach the system entries. A system folder set under any other
    // name is never expanded here.
    for (const char* name : kSystemMacros)
        if (macro == name)
            if (const SystemEntry* e = FindSystem(macro))
                return {e->path + std::string(rest), e->shared};
    if (macro == "%SETUPFOLDER%")
        return {platform::ExtractFilePath(packagePath_) + std::string(rest), 0};
    if (macro == "%SETUPDRIVE%")
        return {platform::ExtractFileDrive(packagePath_) + std::string(rest), 0};
    // When the support text has no such macro, out still holds the original text with shared 0.
    ExpandFromSupportText(macro, rest, out);
    return out;
}

std::string FolderMacros::ExpandAllMacros(std::string_view text) const {
    std::string out = ExpandFolderMacro(text).text;
    // Position 0 is covered by the first call. After each substitution the scan goes on from the
    // next character, so it also looks through the inserted path for later macros, and a '%' that
    // did not expand is simply passed over.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        if (out[i] != '%') continue;
        out = out.substr(0, i) + ExpandFolderMacro(std::string_view(out).substr(i)).text;
    }
    return out;
}
