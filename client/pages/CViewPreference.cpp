/*
 * Serves the preferences page's commands. A Get or Save command for a named setting is looked up
 * in one table, whose Store value picks how the text is read from or written to the client's live
 * settings, the engine preferences object, the share object or the Run registry value. Its After
 * value picks what saving a client flag also sets off in the engine. Other commands edit the
 * shared folders and four engine lists: each reads the whole list from the engine, changes it and
 * writes it all back, then answers through Reply or CallPage to a function the page names. The
 * three dispatch drivers are attached in OnInitialUpdate, and every setting and list handler calls
 * through them.
 */
#include "client/pages/CViewPreference.h"

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/app/ILinkRegistration.h"
#include "client/app/IMainWindow.h"
#include "client/pages/PageCommand.h"
#include "client/pages/SignedGrouped.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"

namespace {

namespace fs = std::filesystem;
using platform::DispId;

// Where a setting lives and how its text is read and written.
enum class Store {
    ClientFlag,          // a flag of the live client preferences
    BoolProperty,        // prefs object boolean property
    IntProperty,         // prefs object 32-bit integer property
    FloatProperty,       // prefs object 32-bit float property
    FolderProperty,      // prefs object string property holding a folder
    ForcedIP,            // prefs property 6, an IPv4 address in network order
    AbleUltraOrHub,      // prefs property 17, with the forced modes cleared when off
    DisableMultiSource,  // prefs property 47, inverted
    RecordsPerPage,      // the Paging preference
    HashSpeed,           // share object property 27
};

// What saving a client flag does besides storing it.
enum class After { Nothing, StartWithWindows, Connect, ForceMode, LinkHandlers };

// Shared-folder and list methods.
enum : DispId {
    // Method and property ids on the share, preferences, core, cache and network objects. The same
    // number means different things on different objects: 47 is the network object's force-mode
    // method, while preferences property 47 is DisableMultiSource.
    kShareFolderIds = 16,
    kShareFolderPath = 17,
    kShareFolderRecursive = 18,
    kShareFolderFileCount = 19,
    kShareSetFolders = 20,
    kShareHashSpeed = 27,
    kPrefsReadPermHosts = 54,
    kPrefsWritePermHosts = 55,
    kPrefsReadHostFilters = 56,
    kPrefsWriteHostFilters = 57,
    kPrefsReadWordFilters = 58,
    kPrefsWriteWordFilters = 59,
    kPrefsReadBlocked = 60,
    kPrefsWriteBlocked = 61,
    kCoreConnect = 24,
    kCoreDisconnect = 25,
    kCacheAddHost = 14,
    kNetworkForceMode = 47,
};

// Appended to a shared folder's path to mark it as shared with its subfolders;
// SharedFolderEntries, AddSharedDir and LoadSharedDirs all add it the same way.
constexpr char kRecursiveMarker[] = ", Recursive";
constexpr char kBrowseTitle[] = "Save Downloads to...";

// Copies the text with each backslash doubled, so "C:\Dl" goes to the page as "C:\\Dl"; every
// folder path this file replies with passes through here.
std::string DoubleBackslashes(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

std::string WithoutSpaces(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Both sides are ASCII lower-cased before comparing, so "Host:Deny" equals "host:deny".
bool EqualNoCase(std::string_view a, std::string_view b) {
    return platform::ToLowerAscii(a) == platform::ToLowerAscii(b);
}

// A blocked range "a.b.c.d" or "a.b.c.d-e.f.g.h" (spaces already removed):
// both ends readable, the first not 0.0.0.0, the last not below the first.
bool IsBlockableRange(std::string_view range) {
    // With no dash, npos makes substr take the whole text, so the range is one address with both
    // ends the same.
    const size_t dash = range.find('-');
    const std::string_view firstText = range.substr(0, dash);
    const std::string_view lastText =
        dash == std::string_view::npos ? firstText : range.substr(dash + 1);
    const uint32_t first = platform::ParseIPv4(firstText);
    const uint32_t last = platform::ParseIPv4(lastText);
    // 255.255.255.255 reads the same as a failure and is refused with it.
    if (first == 0xFFFFFFFFu || last == 0xFFFFFFFFu || first == 0) return false;
    return ntohl(last) >= ntohl(first);
}

// A host filter entry "host:allow" or "host:deny", already in lower case.
bool IsHostFilter(std::string_view entry) {
    // Only the first colon splits, so "a:b:deny" reads its action as "b:deny" and is refused,
    // while "example.com:allow" passes.
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view action = entry.substr(colon + 1);
    return action == "deny" || action == "allow";
}

}  // namespace

// One row of the settings table, filled by aggregate initialisation in field order. A row that
// sets after or network must therefore also spell out otherwise and emptyWhenZero before them.
struct CViewPreference::Setting {
    std::string_view name;  // the page's name, after "Get" / "Save"
    Store store;
    // The engine property id used by the property stores; 0 in rows whose store does not read it.
    DispId property = 0;
    // The CLocalSettings member read and written through Settings().*flag for ClientFlag rows. It
    // is null in every other row, and GetSetting and SaveSetting dereference it only in their
    // ClientFlag case.
    uint8_t CLocalSettings::*flag = nullptr;
    // The value a Save command puts when it comes without its one argument;
    // without one such a command does nothing.
    std::optional<int32_t> otherwise{};
    // Get sends an empty value for 0 ("no limit").
    bool emptyWhenZero = false;
    After after = After::Nothing;
    // The network number sent to the engine: 1 in the Gnutella and ultrapeer rows, 2 in the
    // Gnutella2 and G2 hub rows.
    int32_t network = 0;  // for After::Connect and After::ForceMode
};

const CViewPreference::Setting* CViewPreference::FindSetting(std::string_view command,
                                                             std::string_view prefix) {
    // The command must be longer than the prefix, so a bare "Get" or "Save" names nothing;
    // whatever follows the prefix is the setting name.
    if (command.size() <= prefix.size() || !SameCommand(command.substr(0, prefix.size()), prefix))
        return nullptr;
    const std::string_view name = command.substr(prefix.size());
    using S = Store;
    using L = CLocalSettings;
    // Built once. The fifth value of a row is otherwise: without an argument, ForcedIP and
    // ForcedPort save 0, the two UltraPeer connection counts save -1, RecordsPerPage saves 50 and
    // HashSpeed saves 5.
    static const Setting kSettings[] = {
        {"ForcedIP", S::ForcedIP, 6, nullptr, 0},
        {"ForcedPort", S::IntProperty, 8, nullptr, 0},
        {"TrayOnMim", S::ClientFlag, 0, &L::TrayOnMin},
        {"TrayOnClose", S::ClientFlag, 0, &L::TrayOnClose},
        {"ShowSplash", S::ClientFlag, 0, &L::ShowSplash},
        {"StartAtStatrup",
         S::ClientFlag,
         0,
         &L::StartAtStartup,
         {},
         false,
         After::StartWithWindows},
        {"ConnectToGnutella", S::ClientFlag, 0, &L::ConnectGnutella, {}, false, After::Connect, 1},
        {"ConnectToGnutella2", S::ClientFlag, 0, &L::ConnectG2, {}, false, After::Connect, 2},
        {"AbleUltraOrHub", S::AbleUltraOrHub, 17},
        {"MaxLeaf", S::IntProperty, 19},
        {"ForceUltraPeer", S::ClientFlag, 0, &L::ForceGnuUltra, {}, false, After::ForceMode, 1},
        {"ForceG2Hub", S::ClientFlag, 0, &L::ForceG2Hub, {}, false, After::ForceMode, 2},
        {"BehindFirewall", S::BoolProperty, 26},
        {"AutoConnect", S::ClientFlag, 0, &L::AutoConnect},
        {"OpenMagnetLinks",
         S::ClientFlag,
         0,
         &L::HandleMagnetLinks,
         {},
         false,
         After::LinkHandlers},
        {"OpenGnutellaLinks",
         S::ClientFlag,
         0,
         &L::HandleGnutellaLinks,
         {},
         false,
         After::LinkHandlers},
        {"SwitchToTransfer", S::ClientFlag, 0, &L::SwitchToTransfers},
        {"ChildKeepAtLeastConnections", S::IntProperty, 28},
        {"UltraPeerKeepAtLeastConnections", S::IntProperty, 29, nullptr, -1},
        {"UltraPeerKeepMaxConnections", S::IntProperty, 30, nullptr, -1},
        {"DoubleCheckResults", S::BoolProperty, 34},
        {"DontDisplayFiltered", S::BoolProperty, 35},
        {"IncludePath", S::BoolProperty, 41},
        {"MaxReply", S::IntProperty, 42, nullptr, 0, true},
        {"SendResultsWhenAvailable", S::BoolProperty, 43},
        {"MaxSimDownloads", S::IntProperty, 45, nullptr, 0, true},
        {"MaxSimUploads", S::IntProperty, 46, nullptr, 0, true},
        {"DisableMultiSource", S::DisableMultiSource, 47},
        {"LimitUpload", S::FloatProperty, 48, nullptr, 0, true},
        {"LimitDownload", S::FloatProperty, 49, nullptr, 0, true},
        {"DropDownloadsUnder", S::FloatProperty, 50, nullptr, 0, true},
        {"DropUploadsUnder", S::FloatProperty, 51, nullptr, 0, true},
        {"SaveDownloadsDir", S::FolderProperty, 33},
        {"SavePartialsDir", S::FolderProperty, 62},
        {"RecordsPerPage", S::RecordsPerPage, 0, nullptr, 50},
        {"HashSpeed", S::HashSpeed, 0, nullptr, 5},
    };
    // Linear search with SameCommand; the first row whose name matches wins.
    for (const Setting& setting : kSettings)
        if (SameCommand(setting.name, name)) return &setting;
    return nullptr;
}

CViewPreference::CViewPreference(Cwynp2pDoc& doc, platform::BrowserControl& browser,
                                 ILinkRegistration* linkRegistration)
    : CHtmlView(doc, browser, PageKind::Preferences), m_pLinkRegistration(linkRegistration) {}

// The base update runs first, then the preferences, network and share drivers are attached; every
// setting and list command calls through these members.
void CViewPreference::OnInitialUpdate() {
    CHtmlView::OnInitialUpdate();
    m_Prefs.Attach(Document().Prefs());
    m_Network.Attach(Document().Network());
    m_Share.Attach(Document().Share());
}

void CViewPreference::OnCommand(const std::vector<std::string>& tokens) {
    // Get<setting> and Save<setting> for every setting of the table.
    const std::string* argument = tokens.size() == 2 ? &tokens[1] : nullptr;
    if (const Setting* setting = FindSetting(tokens[0], "Get")) {
        if (argument) GetSetting(*setting, *argument);
        return;
    }
    // Get is tried before Save. A Save for a row with no otherwise value and no argument ends here
    // and never reaches the command table.
    if (const Setting* setting = FindSetting(tokens[0], "Save")) {
        if (argument || setting->otherwise) SaveSetting(*setting, argument);
        return;
    }

    using V = CViewPreference;
    // Commands that name no setting go through this table to RunPageCommand with all their tokens.
    static const PageCommandEntry<V> kCommands[] = {
        {"ShowBrowseDialog", 2, &V::ShowBrowseDialog},
        {"AddSharedDir", 3, &V::AddSharedDir},
        {"RemoveSharedDir", 2, &V::RemoveSharedDir},
        {"LoadSharedDirs", 2, &V::LoadSharedDirs},
        {"LoadPermHost", 2, &V::LoadPermHost},
        {"LoadFilterHost", 2, &V::LoadFilterHost},
        {"LoadFilterSearchWordList", 2, &V::LoadFilterSearchWordList},
        {"LoadBlockedHosts", 2, &V::LoadBlockedHosts},
        {"AddPermHost", 2, &V::AddPermHost},
        {"RemovePermHost", 2, &V::RemovePermHost},
        {"AddFilterHost", 2, &V::AddFilterHost},
        {"RemoveFilterHost", 2, &V::RemoveFilterHost},
        {"AddFilterSearchWord", 2, &V::AddFilterSearchWord},
        {"RemoveFilterSearchWord", 2, &V::RemoveFilterSearchWord},
        {"AddBlockedHost", 2, &V::AddBlockedHost},
        {"RemoveBlockedHost", 2, &V::RemoveBlockedHost},
    };
    RunPageCommand(*this, kCommands, tokens);
}

// ---- Settings -----------------------------------------------------------

void CViewPreference::GetSetting(const Setting& setting, const std::string& field) {
    // Each case answers the field the page named; flags and booleans go back as "1" or "0".
    switch (setting.store) {
        case Store::ClientFlag:
            Reply(field, Settings().*setting.flag ? "1" : "0");
            return;
        case Store::BoolProperty:
        case Store::AbleUltraOrHub:
            Reply(field, m_Prefs.Get<bool>(setting.property) ? "1" : "0");
            return;
        case Store::DisableMultiSource:
            // Inverted: a stored true answers "0", so the page sees the opposite of property 47.
            Reply(field, m_Prefs.Get<bool>(setting.property) ? "0" : "1");
            return;
        case Store::IntProperty: {
            const int32_t value = m_Prefs.Get<int32_t>(setting.property);
            // With emptyWhenZero, 0 answers as an empty field. Every other value is formatted as
            // an unsigned 32-bit decimal.
            if (value == 0 && setting.emptyWhenZero)
                Reply(field, std::string_view());
            else
                Reply(field, platform::FormatUnsigned(static_cast<uint32_t>(value)));
            return;
        }
        case Store::FloatProperty: {
            const float value = m_Prefs.Get<float>(setting.property);
            // A zero float always answers empty, whatever emptyWhenZero says; other values go
            // through FormatTwoDecimals.
            if (value == 0)
                Reply(field, std::string_view());
            else
                Reply(field, platform::FormatTwoDecimals(value));
            return;
        }
        case Store::FolderProperty:
            Reply(field, DoubleBackslashes(m_Prefs.Get<std::string>(setting.property)));
            return;
        case Store::ForcedIP:
            // The stored address is formatted back into dotted text for the field.
            Reply(field, platform::FormatIPv4(m_Prefs.Get<uint32_t>(setting.property)));
            return;
        case Store::RecordsPerPage:
            // Read from the client settings rather than the engine, unlike the other rows that are
            // not flags.
            Reply(field, Settings().Paging);
            return;
        case Store::HashSpeed:
            // Read from the share object through the fixed id kShareHashSpeed; the row's property
            // is not used.
            Reply(field, m_Share.Get<int32_t>(kShareHashSpeed));
            return;
    }
}

void CViewPreference::SaveSetting(const Setting& setting, const std::string* value) {
    // number comes from the argument's decimal prefix, or from otherwise when there is no
    // argument. The flag, boolean and inverted rows use only whether it is zero.
    const int32_t number =
        value ? platform::ParseDecimalPrefix(*value) : setting.otherwise.value_or(0);
    switch (setting.store) {
        case Store::ClientFlag: {
            // Any non-zero number stores 1, so "2" and "1" both switch the flag on. The flag is
            // stored before AfterFlagChange runs.
            const uint8_t flag = number != 0 ? 1 : 0;
            Settings().*setting.flag = flag;
            AfterFlagChange(setting, flag);
            return;
        }
        case Store::BoolProperty:
            m_Prefs.Put(setting.property, number != 0);
            return;
        case Store::AbleUltraOrHub:
            if (number != 0) {
                m_Prefs.Put(setting.property, true);
                return;
            }
            // No longer allowed to be an ultrapeer or hub: leave the forced modes too.
            m_Prefs.Put(setting.property, false);
            m_Network.Call<void>(kNetworkForceMode, false, int32_t{1});
            m_Network.Call<void>(kNetworkForceMode, false, int32_t{2});
            Settings().ForceGnuUltra = 0;
            Settings().ForceG2Hub = 0;
            return;
        case Store::DisableMultiSource:
            // Inverted as in GetSetting: saving 1 puts false and saving 0 puts true.
            m_Prefs.Put(setting.property, number == 0);
            return;
        case Store::IntProperty:
            m_Prefs.Put(setting.property, number);
            return;
        case Store::FloatProperty: {
            // Floats are parsed separately with ParseRealPrefix rather than taken from number;
            // without an argument they save 0.0.
            const double real = value ? platform::ParseRealPrefix(*value) : 0.0;
            m_Prefs.Put(setting.property, static_cast<float>(real));
            return;
        }
        case Store::FolderProperty: {
            // Folder rows have no otherwise value, so OnCommand reaches this case only with an
            // argument, and value is not null.
            m_Prefs.Put(setting.property, *value);
            // The engine may have adjusted the path; make the folder it keeps.
            const std::string folder = m_Prefs.Get<std::string>(setting.property);
            if (!folder.empty()) {
                std::error_code ignored;
                // An error from create_directory lands in ignored and is never read, so the save
                // still counts as done.
                fs::create_directory(platform::ToHostPath(folder), ignored);
            }
            return;
        }
        case Store::ForcedIP:
            // Without an argument 0 is stored; otherwise the text goes through ParseIPv4.
            m_Prefs.Put(setting.property, value ? platform::ParseIPv4(*value) : 0u);
            return;
        case Store::RecordsPerPage:
            // Zero or a negative number stores 50: "0" saves 50, "25" saves 25.
            Settings().Paging = number > 0 ? number : 50;
            return;
        case Store::HashSpeed:
            // Only 1 to 100 is kept; anything else, such as 0 or 150, stores 5.
            m_Share.Put(kShareHashSpeed, number >= 1 && number <= 100 ? number : int32_t{5});
            return;
    }
}

void CViewPreference::AfterFlagChange(const Setting& setting, uint8_t flag) {
    // Runs after the flag is stored, so flag is already 0 or 1.
    switch (setting.after) {
        case After::Nothing:
            return;
        case After::StartWithWindows:
            // Writes or deletes the Run value at once.
            WriteStartWithWindows(flag != 0);
            return;
        case After::Connect: {
            // A driver on the core object is made just for this call; flag 1 connects the row's
            // network and 0 disconnects it.
            platform::DispatchDriver core(Document().Core());
            core.Call<void>(flag ? kCoreConnect : kCoreDisconnect, setting.network);
            return;
        }
        case After::ForceMode:
            // Sets or clears the forced mode for the row's network to match the new flag.
            m_Network.Call<void>(kNetworkForceMode, flag != 0, setting.network);
            return;
        case After::LinkHandlers:
            // Registration runs again when either link flag changes; with no ILinkRegistration
            // nothing happens.
            if (m_pLinkRegistration) m_pLinkRegistration->RegisterLinkHandlers();
            return;
    }
}

void CViewPreference::WriteStartWithWindows(bool start) {
    platform::RegKey run;
    // Only an existing key is opened: without it nothing is written.
    if (platform::RegKey::Open(platform::RegRoot::CurrentUser, kRunKey, run) != platform::kRegOk)
        return;
    // The value name comes from the app's settings when App() is set, and from GuiSettings
    // otherwise.
    const std::string name = App() ? App()->Settings().Name : GuiSettings().Name;
    if (start)
        run.SetString(name, "\"" + platform::ProgramPath() + "\" -tray");
    else
        run.DeleteValue(name);
    run.Close();
}

// ---- Shared folders -----------------------------------------------------

uint64_t CViewPreference::CountFiles(const std::string& folder, bool recursive) {
    // Errors never throw. A folder that cannot be opened counts 0, and an error while stepping
    // ends the loop with the count so far.
    uint64_t count = 0;
    std::error_code error;
    fs::directory_iterator entries(platform::ToHostPath(folder), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        // Linked folders are counted as folders but not entered, so a link
        // back up the tree cannot make the count run forever.
        if (!entries->is_directory(typeError)) {
            ++count;
        } else if (recursive && !entries->is_symlink(typeError)) {
            // Each subfolder is counted by this same function on its path, so the count covers the
            // whole tree below the folder.
            count += CountFiles(entries->path().string(), true);
        }
    }
    return count;
}

std::vector<std::string> CViewPreference::SharedFolderEntries(
    const std::function<bool(const std::string& path)>& drop) {
    std::vector<std::string> entries;
    // Asks the share object for the folder ids, then for each path; only for paths that are kept
    // does it ask whether the folder is recursive.
    for (int32_t id : m_Share.Call<std::vector<int32_t>>(kShareFolderIds)) {
        const std::string path = m_Share.Call<std::string>(kShareFolderPath, id);
        if (drop(path)) continue;
        // Handing a folder back without its marker would stop sharing its subfolders.
        const bool recursive = m_Share.Call<bool>(kShareFolderRecursive, id);
        entries.push_back(recursive ? path + kRecursiveMarker : path);
    }
    return entries;
}

void CViewPreference::SetSharedFolders(std::vector<std::string> entries) {
    // The list goes to method 20 as a SafeArray inside a Variant passed by reference, so callers
    // pass the complete list they want shared.
    platform::Variant list{platform::SafeArray(entries)};
    m_Share.Call<void>(kShareSetFolders, platform::ByRef(list));
}

void CViewPreference::ShowBrowseDialog(const std::vector<std::string>& tokens) {
    const std::optional<std::string> folder =
        platform::BrowseForFolder(OwnerWindow(), kBrowseTitle);
    // A cancelled dialog gives no folder and no reply.
    if (folder) Reply(tokens[1], DoubleBackslashes(*folder));
}

void CViewPreference::AddSharedDir(const std::vector<std::string>& tokens) {
    // tokens[2] says whether subfolders are included; any non-zero number includes them.
    const bool recursive = platform::ParseDecimalPrefix(tokens[2]) != 0;
    const std::optional<std::string> folder = platform::BrowseForFolder(OwnerWindow(), "");
    if (!folder) return;

    const std::string chosen = recursive ? *folder + kRecursiveMarker : *folder;
    // The new entry goes first, followed by every existing entry unchanged, since this predicate
    // drops none.
    std::vector<std::string> entries{chosen};
    for (std::string& entry : SharedFolderEntries([](const std::string&) { return false; }))
        entries.push_back(std::move(entry));
    SetSharedFolders(std::move(entries));

    // The count is taken from disk with CountFiles, not from the engine as LoadSharedDirs does.
    // The reply reads "path, Recursive (N files)" with backslashes doubled.
    const std::string count = platform::FormatGrouped(CountFiles(*folder, recursive));
    Reply(tokens[1], DoubleBackslashes(chosen + " (" + count + " files)"));
}

void CViewPreference::RemoveSharedDir(const std::vector<std::string>& tokens) {
    // Drops every shared folder whose lower-cased path occurs anywhere in the lower-cased entry
    // text, so an entry that still carries its marker and file count matches its own path.
    const std::string entry = platform::ToLowerAscii(tokens[1]);
    SetSharedFolders(SharedFolderEntries([&entry](const std::string& path) {
        return entry.find(platform::ToLowerAscii(path)) != std::string::npos;
    }));
}

void CViewPreference::LoadSharedDirs(const std::vector<std::string>& tokens) {
    std::vector<std::string> entries;
    for (int32_t id : m_Share.Call<std::vector<int32_t>>(kShareFolderIds)) {
        std::string entry = m_Share.Call<std::string>(kShareFolderPath, id);
        if (m_Share.Call<bool>(kShareFolderRecursive, id)) entry += kRecursiveMarker;
        // Here the count is the engine's own, from method 19, shown as a signed grouped number.
        const int32_t files = m_Share.Call<int32_t>(kShareFolderFileCount, id);
        entry += " (" + SignedGrouped(files) + " files)";
        entries.push_back(std::move(entry));
    }
    SendList(tokens[1], entries);
}

// ---- Engine lists -------------------------------------------------------

std::vector<std::string> CViewPreference::ReadList(DispId readMethod) {
    // Each list edit reads the engine's current list first, so this class keeps no copy between
    // commands.
    return m_Prefs.Call<std::vector<std::string>>(readMethod);
}

void CViewPreference::WriteList(DispId writeMethod, const std::vector<std::string>& entries) {
    platform::Variant list{platform::SafeArray(entries)};
    // As in SetSharedFolders, the whole list is sent by reference in one call.
    m_Prefs.Call<void>(writeMethod, platform::ByRef(list));
}

void CViewPreference::SendList(const std::string& function,
                               const std::vector<std::string>& entries) {
    // function is the page's own callback name, taken from tokens[1].
    CallPage(function, entries);
}

void CViewPreference::LoadPermHost(const std::vector<std::string>& tokens) {
    SendList(tokens[1], ReadList(kPrefsReadPermHosts));
}

void CViewPreference::LoadFilterHost(const std::vector<std::string>& tokens) {
    SendList(tokens[1], ReadList(kPrefsReadHostFilters));
}

void CViewPreference::LoadFilterSearchWordList(const std::vector<std::string>& tokens) {
    SendList(tokens[1], ReadList(kPrefsReadWordFilters));
}

void CViewPreference::LoadBlockedHosts(const std::vector<std::string>& tokens) {
    SendList(tokens[1], ReadList(kPrefsReadBlocked));
}

void CViewPreference::AddPermHost(const std::vector<std::string>& tokens) {
    const std::string host = platform::ToLowerAscii(tokens[1]);
    // A host without a colon is refused.
    if (host.find(':') == std::string::npos) return;
    platform::DispatchDriver cache(Document().Cache());
    // The host is also handed to the cache object before it is appended to the list; the append
    // does not check for an existing copy.
    cache.Call<void>(kCacheAddHost, host, false);
    std::vector<std::string> list = ReadList(kPrefsReadPermHosts);
    list.push_back(host);
    WriteList(kPrefsWritePermHosts, list);
}

void CViewPreference::RemovePermHost(const std::vector<std::string>& tokens) {
    const std::string host = platform::ToLowerAscii(tokens[1]);
    if (host.find(':') == std::string::npos) return;
    std::vector<std::string> list = ReadList(kPrefsReadPermHosts);
    // std::erase removes every exact match of the lower-cased text.
    std::erase(list, host);
    WriteList(kPrefsWritePermHosts, list);
}

void CViewPreference::AddFilterHost(const std::vector<std::string>& tokens) {
    const std::string filter = platform::ToLowerAscii(tokens[1]);
    // Only "host:allow" or "host:deny" is stored after lower-casing, so "Example.com:DENY" is
    // saved as "example.com:deny".
    if (!IsHostFilter(filter)) return;
    std::vector<std::string> list = ReadList(kPrefsReadHostFilters);
    list.push_back(filter);
    WriteList(kPrefsWriteHostFilters, list);
}

void CViewPreference::RemoveFilterHost(const std::vector<std::string>& tokens) {
    const std::string filter = platform::ToLowerAscii(tokens[1]);
    if (!IsHostFilter(filter)) return;
    std::vector<std::string> list = ReadList(kPrefsReadHostFilters);
    // Stored entries are trimmed and compared without case, so an entry saved with spaces around
    // it still matches.
    std::erase_if(list, [&filter](const std::string& entry) {
        return EqualNoCase(platform::TrimWhite(entry), filter);
    });
    WriteList(kPrefsWriteHostFilters, list);
}

void CViewPreference::AddFilterSearchWord(const std::vector<std::string>& tokens) {
    std::vector<std::string> list = ReadList(kPrefsReadWordFilters);
    // Words are stored lower-cased with no check, so an empty word is stored too.
    list.push_back(platform::ToLowerAscii(tokens[1]));
    WriteList(kPrefsWriteWordFilters, list);
}

void CViewPreference::RemoveFilterSearchWord(const std::vector<std::string>& tokens) {
    std::vector<std::string> list = ReadList(kPrefsReadWordFilters);
    // Removes every copy of the lower-cased word, matched exactly.
    std::erase(list, platform::ToLowerAscii(tokens[1]));
    WriteList(kPrefsWriteWordFilters, list);
}

void CViewPreference::AddBlockedHost(const std::vector<std::string>& tokens) {
    const std::string text = platform::ToLowerAscii(tokens[1]);
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    // The range is the text before the first colon, with spaces removed; the rest after the colon
    // is kept as it is.
    const std::string range = WithoutSpaces(text.substr(0, colon));
    if (!IsBlockableRange(range)) return;
    std::vector<std::string> list = ReadList(kPrefsReadBlocked);
    list.push_back(range + ":" + text.substr(colon + 1) + ":");
    WriteList(kPrefsWriteBlocked, list);
}

void CViewPreference::RemoveBlockedHost(const std::vector<std::string>& tokens) {
    const std::string& entryText = tokens[1];
    // The raw token is compared without case to each trimmed stored entry, so it must match a
    // whole entry, trailing colon included.
    if (entryText.find(':') == std::string::npos) return;
    std::vector<std::string> list = ReadList(kPrefsReadBlocked);
    std::erase_if(list, [&entryText](const std::string& entry) {
        return EqualNoCase(platform::TrimWhite(entry), entryText);
    });
    WriteList(kPrefsWriteBlocked, list);
}

void* CViewPreference::OwnerWindow() const {
    IMainWindow* mainWindow = MainWindow();
    // Null when there is no main window, and BrowseForFolder then gets null as its owner.
    return mainWindow ? mainWindow->WindowHandle() : nullptr;
}
