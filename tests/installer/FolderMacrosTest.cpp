/*
 * Checks FolderMacros from end to end: a fixed example machine feeds the expansion of one macro at
 * the start of a text and of macros anywhere in a text, the resolution of named install folders,
 * lookups of duplicate names, and substitution that is not expanded again. The SystemFoldersTest
 * cases then let DetectSystemFolders read a seeded registry and file system that each test can
 * change first, and check which values win over the built-in defaults.
 */
#include "installer/FolderMacros.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/Registry.h"
#include "support/TempPlatformRoot.h"

namespace {

using platform::RegKey;
using platform::RegRoot;

// A machine with known system folders, the three application folders, a
// support-library folder text and a package on drive D:.
FolderMacros Example(const std::string& package = "D:\\Setup\\acme.exe") {
    FolderMacros m;
    m.SetPackagePath(package);
    m.SetSystemFolder("%WINDOWS%", "C:\\Windows");
    m.SetSystemFolder("%SYSTEM%", "C:\\Windows\\System");
    m.SetSystemFolder("%PROGRAMFILES%", "C:\\Program Files");
    m.SetSystemFolder("%COMMONFILES%", "C:\\Program Files\\Common Files");
    m.SetSystemFolder("%SYSTEMDRIVE%", "C:");
    // The application folder text ends in a backslash, yet %APPFOLDER%bin gives Acmebin, so that
    // trailing backslash is dropped; the empty third text leaves %APPMENU% undefined.
    m.DefineAppFolders("%PROGRAMFILES%\\Acme\\", "%COMMONFILES%\\Acme", "", "Program", "Shared",
                       "Menu");
    // Called after the system folders are set, so the %PROGRAMFILES% and %COMMONFILES% in the
    // application folder texts have values to resolve to.
    m.ResolveNamedFolders();
    // Each name is followed by its path, and a '*' before the path marks it shared: %DATA% expands
    // with shared 1, %LOGS% with 0.
    m.SetSupportFolderText("%DATA%*D:\\Data%LOGS%E:\\Logs");
    return m;
}

// Only a macro at the very start is expanded, and names match in any case. %SETUPFOLDER% keeps its
// trailing backslash, so "\\readme.txt" gives a doubled separator, while %APPFOLDER% has none. The
// shared flag is 1 for common and Windows folders and for starred entries.
TEST(FolderMacrosTest, ExpansionAtTheStart) {
    struct Case {
        const char* text;
        const char* result;
        int shared;
    } cases[] = {
        {"%APPFOLDER%\\bin", "C:\\Program Files\\Acme\\bin", 0},
        {"%appfolder%\\bin", "C:\\Program Files\\Acme\\bin", 0},
        {"%APPFOLDER%bin", "C:\\Program Files\\Acmebin", 0},
        {"%APPCOMMONFOLDER%\\x", "C:\\Program Files\\Common Files\\Acme\\x", 1},
        {"%SETUPFOLDER%readme.txt", "D:\\Setup\\readme.txt", 0},
        {"%SETUPFOLDER%\\readme.txt", "D:\\Setup\\\\readme.txt", 0},
        {"%SETUPDRIVE%\\x", "D:\\x", 0},
        {"%COMMONFILES%", "C:\\Program Files\\Common Files", 1},
        {"%WINDOWS%\\a", "C:\\Windows\\a", 1},
        {"%System%", "C:\\Windows\\System", 1},
        {"%PROGRAMFILES%\\x", "C:\\Program Files\\x", 0},
        {"%SYSTEMDRIVE%\\x", "C:\\x", 0},
        {"%DATA%\\x", "D:\\Data\\x", 1},
        {"%logs%", "E:\\Logs", 0},
        // Not expanded: no macro, no closing sign, an underscore, unknown names,
        // and folders nobody defined.
        {"%MY_DIR%\\x", "%MY_DIR%\\x", 0},
        {"%APPFOLDER", "%APPFOLDER", 0},
        {"%%\\x", "%%\\x", 0},
        {"%UNKNOWN%\\x", "%UNKNOWN%\\x", 0},
        {"%APPMENU%\\x", "%APPMENU%\\x", 0},
        {"%DESKTOP%", "%DESKTOP%", 0},
        {"C:\\%APPFOLDER%", "C:\\%APPFOLDER%", 0},
        {"", "", 0},
    };
    FolderMacros m = Example();
    for (const Case& c : cases) {
        // Each case checks both the substituted text and the shared flag that travels with it.
        FolderMacros::Expansion e = m.ExpandFolderMacro(c.text);
        EXPECT_EQ(e.text, c.result) << c.text;
        EXPECT_EQ(e.shared, c.shared) << c.text;
    }
}

// For a UNC package path the drive is the server and share, \\server\share, not a drive letter.
TEST(FolderMacrosTest, TheDriveOfANetworkPackageIsItsServerAndShare) {
    FolderMacros m = Example("\\\\server\\share\\setup\\acme.exe");
    EXPECT_EQ(m.ExpandFolderMacro("%SETUPDRIVE%\\x").text, "\\\\server\\share\\x");
    EXPECT_EQ(m.ExpandFolderMacro("%SETUPFOLDER%x").text, "\\\\server\\share\\setup\\x");
}

// The whole text is scanned: an unknown %FOO% is kept and the scan goes on after it, and a lone
// '%' or a '%' with no valid name after it stays literal. In %%WINDOWS% the first sign is kept and
// the second opens the macro.
TEST(FolderMacrosTest, ExpansionAnywhereInAText) {
    FolderMacros m = Example();
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"Path=%APPFOLDER%;%SYSTEM%", "Path=C:\\Program Files\\Acme;C:\\Windows\\System"},
        {"%APPFOLDER%\\a.exe \"%DATA%\"", "C:\\Program Files\\Acme\\a.exe \"D:\\Data\""},
        {"%FOO%bar%APPFOLDER%", "%FOO%barC:\\Program Files\\Acme"},
        {"100%", "100%"},
        {"50% of %WINDOWS%", "50% of C:\\Windows"},
        {"%%WINDOWS%", "%C:\\Windows"},
    };
    for (const Case& c : cases) EXPECT_EQ(m.ExpandAllMacros(c.text), c.result) << c.text;
}

TEST(FolderMacrosTest, NamedFoldersResolveInListOrder) {
    FolderMacros m = Example();
    m.AddInstallFolders(
        "%DATA%|Data files|*%APPFOLDER%\\Data\\|%LOGS%|Logs|%DATA%\\Logs|"
        "%EARLY%|Early|%LATE%\\x|%LATE%|Late|C:\\Late|%CUT%|Cut");
    m.ResolveNamedFolders();
    const TSpecialFolder* data = m.FindFolder("%data%");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->caption, "Data files");
    EXPECT_EQ(data->path, "C:\\Program Files\\Acme\\Data");
    EXPECT_EQ(data->shared, 1);
    EXPECT_EQ(m.FindFolder("%LOGS%")->path, "C:\\Program Files\\Acme\\Data\\Logs");
    // A folder that names one later in the list gets that folder's text as it
    // stood, and the substituted text is not expanded again.
    EXPECT_EQ(m.FindFolder("%EARLY%")->path, "C:\\Late\\x");
    EXPECT_EQ(m.FindFolder("%CUT%"), nullptr) << "an entry without its three fields ends the text";
    // Named folders come before the support library's text.
    EXPECT_EQ(m.ExpandFolderMacro("%DATA%\\x").text, "C:\\Program Files\\Acme\\Data\\x");
    // The four complete entries of this list account for four of the six folders; %CUT% adds none.
    EXPECT_EQ(m.Folders().size(), 6u);
}

// Lookup ignores case and stops at the first match, so "%x%" never reaches C:\Two.
TEST(FolderMacrosTest, DuplicateNamesFindTheFirst) {
    FolderMacros m;
    m.AddFolder("%X%", "one", "C:\\One", 0);
    m.AddFolder("%x%", "two", "C:\\Two", 1);
    EXPECT_EQ(m.ExpandFolderMacro("%X%\\a").text, "C:\\One\\a");
    // The second entry was added as "%x%" but is stored upper-cased.
    EXPECT_EQ(m.Folders()[1].name, "%X%");
}

// %A% is found, but the %WINDOWS% inside its path stays as written.
TEST(FolderMacrosTest, SubstitutedPathsAreNotExpandedAgain) {
    FolderMacros m;
    m.SetSystemFolder("%WINDOWS%", "C:\\Windows");
    m.AddFolder("%A%", "", "%WINDOWS%\\a", 0);
    EXPECT_EQ(m.ExpandFolderMacro("%A%\\b").text, "%WINDOWS%\\a\\b");
}

// Each test runs on the seeded platform root of PlatformTest, so registry values and directories
// written here are what DetectSystemFolders reads.
class SystemFoldersTest : public testing_support::PlatformTest {
  protected:
    // Creates the key if needed before writing. A failed ASSERT inside this void helper returns
    // only from the helper, not from the calling test.
    static void SetText(RegRoot root, const char* key, const char* name, const std::string& value) {
        RegKey k;
        ASSERT_EQ(RegKey::Create(root, key, k), platform::kRegOk);
        ASSERT_EQ(k.SetString(name, value), platform::kRegOk);
    }
    static constexpr const char* kVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
    static constexpr const char* kShell =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
};

// With the seeded registry untouched, the common application data root equals the per-user one,
// and the user's AppData value loses its trailing backslash.
TEST_F(SystemFoldersTest, TheSeededMachineGivesTheUsualFolders) {
    FolderMacros m;
    m.DetectSystemFolders();
    EXPECT_EQ(*m.SystemFolder("%WINDOWS%"), "C:\\Windows");
    EXPECT_EQ(*m.SystemFolder("%SYSTEM%"), "C:\\Windows\\System");
    EXPECT_EQ(*m.SystemFolder("%SYSTEMDRIVE%"), "C:");
    EXPECT_EQ(m.WininitPath(), "C:\\Windows\\WININIT.INI");
    EXPECT_EQ(*m.SystemFolder("%PROGRAMFILES%"), "C:\\Program Files");
    EXPECT_EQ(*m.SystemFolder("%COMMONFILES%"), "C:\\Program Files\\Common Files");
    RegKey user;
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, kShell, user), platform::kRegOk);
    std::string appData;
    user.QueryString("AppData", appData);
    EXPECT_EQ(*m.SystemFolder("%APPDATAROOT%"), platform::ExcludeTrailingBackslash(appData));
    EXPECT_EQ(*m.SystemFolder("%COMMONAPPDATAROOT%"), *m.SystemFolder("%APPDATAROOT%"));
    std::string programs;
    user.QueryString("Programs", programs);
    EXPECT_EQ(*m.SystemFolder("%PROGRAMSMENU%"), programs);
}

// ProgramFilesDir loses its trailing backslash, and with CommonFilesDir deleted the common files
// folder becomes D:\Apps\Common Files. The empty Programs value falls back to C:\Menu\Programs,
// and the deleted Startup value to Programs\StartUp under it. The 300-character Personal value is
// rejected, so the default C:\My Documents stays.
TEST_F(SystemFoldersTest, RegistryValuesReplaceTheDefaults) {
    SetText(RegRoot::LocalMachine, kVersion, "ProgramFilesDir", "D:\\Apps\\");
    RegKey version;
    RegKey::Open(RegRoot::LocalMachine, kVersion, version);
    version.DeleteValue("CommonFilesDir");
    SetText(RegRoot::CurrentUser, kShell, "Start Menu", "C:\\Menu");
    SetText(RegRoot::CurrentUser, kShell, "Programs", "");
    RegKey user;
    RegKey::Open(RegRoot::CurrentUser, kShell, user);
    user.DeleteValue("Startup");
    SetText(RegRoot::CurrentUser, kShell, "Personal", std::string(300, 'x'));
    FolderMacros m;
    m.DetectSystemFolders();
    EXPECT_EQ(*m.SystemFolder("%PROGRAMFILES%"), "D:\\Apps");
    EXPECT_EQ(*m.SystemFolder("%COMMONFILES%"), "D:\\Apps\\Common Files");
    EXPECT_EQ(*m.SystemFolder("%STARTMENU%"), "C:\\Menu");
    EXPECT_EQ(*m.SystemFolder("%PROGRAMSMENU%"), "C:\\Menu\\Programs")
        << "empty values do not count";
    EXPECT_EQ(*m.SystemFolder("%STARTUP%"), "C:\\Menu\\Programs\\StartUp");
    EXPECT_EQ(*m.SystemFolder("%MYDOCUMENTS%"), "C:\\My Documents") << "too long for the buffer";
}

// An all-users value replaces the per-user folder only when its directory exists: the Start Menu
// and AppData directories are created, but Common Desktop names a missing one and is ignored.
TEST_F(SystemFoldersTest, AllUsersFoldersWinWhenTheyExist) {
    std::filesystem::create_directories(platform::ToHostPath("C:\\All Users\\Start Menu"));
    std::filesystem::create_directories(platform::ToHostPath("C:\\All Users\\AppData"));
    SetText(RegRoot::CurrentUser, kShell, "Start Menu", "C:\\Me\\Start Menu");
    SetText(RegRoot::LocalMachine, kShell, "Common Start Menu", "C:\\All Users\\Start Menu\\");
    SetText(RegRoot::LocalMachine, kShell, "Common Desktop", "C:\\All Users\\Missing");
    SetText(RegRoot::LocalMachine, kShell, "Common AppData", "C:\\All Users\\AppData");
    FolderMacros m;
    m.DetectSystemFolders();
    EXPECT_EQ(*m.SystemFolder("%STARTMENU%"), "C:\\All Users\\Start Menu");
    EXPECT_NE(*m.SystemFolder("%DESKTOP%"), "C:\\All Users\\Missing");
    EXPECT_EQ(*m.SystemFolder("%COMMONAPPDATAROOT%"), "C:\\All Users\\AppData");
    EXPECT_NE(*m.SystemFolder("%APPDATAROOT%"), "C:\\All Users\\AppData") << "stays per-user";
}

}  // namespace
