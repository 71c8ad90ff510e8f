/*
 * Checks the path helpers in two groups. The first is the text-only splitters that take Windows
 * and host spellings apart. The second is the mapping between Windows paths and folders under the
 * test platform root. PathsTest takes machine_ from PlatformTest and writes into its Root and
 * Scratch folders before resolving paths there.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include "support/TempPlatformRoot.h"

namespace fs = std::filesystem;
using namespace platform;
using testing_support::PlatformTest;
using testing_support::WriteFile;

TEST(PathTextTest, SplitsWindowsAndHostForms) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
        const char* drive;
        const char* parent;
    };
    // Both backslash and slash count as separators, and a UNC server and share together form the
    // drive. The extension comes only from the last name. ParentPath keeps the separator after a
    // drive root, so C:\b.tar.gz gives C:\.
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\", "b.txt", ".txt", "C:", "C:\\a"},
        {"C:\\b.tar.gz", "C:\\", "b.tar.gz", ".gz", "C:", "C:\\"},
        {"C:b", "C:", "b", "", "C:", "C:"},
        {"\\\\server\\share\\dir\\f.exe", "\\\\server\\share\\dir\\", "f.exe", ".exe",
         "\\\\server\\share", "\\\\server\\share\\dir"},
        {"\\\\server\\share", "\\\\server\\share", "share", "", "\\\\server\\share",
         "\\\\server\\share"},
        {"/opt/k/Gui\\x.html", "/opt/k/Gui\\", "x.html", ".html", "", "/opt/k/Gui"},
        {"noext", "", "noext", "", "", ""},
        {"dir.d\\file", "dir.d\\", "file", "", "", "dir.d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
        EXPECT_EQ(ExtractFileDrive(c.path), c.drive);
        EXPECT_EQ(ParentPath(c.path), c.parent);
    }
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a"), "C:\\a\\");
    // A trailing slash already counts as a separator, so no backslash is added.
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a/"), "C:\\a/");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\a\\"), "C:\\a");
    EXPECT_TRUE(SameName("GUISettings.INI", "guisettings.ini"));
    EXPECT_FALSE(SameName("Gui", "Guis"));
}

class PathsTest : public PlatformTest {};

TEST_F(PathsTest, ResolvesEachComponentWithoutRegardToCase) {
    fs::path program = machine_.Scratch() / "prog";
    WriteFile(program / "Gui" / "Templates" / "home.html", "x");
    WriteFile(program / "Gui" / "GUISettings.INI", "y");

    // Only the program folder is in host form; the rest is Windows text whose case differs from
    // the files on disk.
    std::string folder = program.string() + "/";
    EXPECT_EQ(ToHostPath(folder + "gui\\templates\\HOME.html"),
              program / "Gui" / "Templates" / "home.html");
    EXPECT_EQ(ToHostPath(folder + "GUI\\guisettings.ini"), program / "Gui" / "GUISettings.INI");
    // A file about to be created keeps its spelling below the last existing folder.
    EXPECT_EQ(ToHostPath(folder + "gui\\Templates\\New\\file.txt"),
              program / "Gui" / "Templates" / "New" / "file.txt");
    // Each . is dropped, and each .. steps back one component before the lookup.
    EXPECT_EQ(ToHostPath(folder + "Gui\\.\\Templates\\..\\Templates"),
              program / "Gui" / "Templates");
}

TEST_F(PathsTest, MapsDriveLettersBothWays) {
    fs::path c = machine_.Root() / "drive_c";
    fs::create_directories(c / "Program Files" / "Korvana");

    // Drive C maps to drive_c under the platform root and Z maps to the host root; UNC paths go
    // under unc/server/share in the root.
    EXPECT_EQ(DriveFolder('c'), c);
    EXPECT_EQ(DriveFolder('Z'), fs::path("/"));
    EXPECT_EQ(ToHostPath("c:\\program files\\korvana\\x.exe"),
              c / "Program Files" / "Korvana" / "x.exe");
    EXPECT_EQ(ToHostPath("Z:\\etc\\hostname"), fs::path("/etc/hostname"));
    EXPECT_EQ(ToHostPath("\\\\server\\share\\a"),
              machine_.Root() / "unc" / "server" / "share" / "a");

    EXPECT_EQ(ToWindowsPath(c / "Program Files" / "Korvana"), "C:\\Program Files\\Korvana");
    EXPECT_EQ(ToWindowsPath(c), "C:\\");
    EXPECT_EQ(ToWindowsPath("/etc/hostname"), "Z:\\etc\\hostname");
    EXPECT_EQ(ToWindowsPath("/"), "Z:\\");
    // The two mappings undo each other for a folder inside a mapped drive.
    EXPECT_EQ(ToHostPath(ToWindowsPath(c / "Program Files")), c / "Program Files");
}

TEST_F(PathsTest, PlatformRootFollowsTheEnvironment) {
    // PlatformRoot reports the fixture's root, and ProgramPath names an existing file whose folder
    // text ends in a slash.
    EXPECT_EQ(PlatformRoot(), machine_.Root());
    EXPECT_FALSE(ProgramPath().empty());
    EXPECT_EQ(ProgramFolder().back(), '/');
    EXPECT_TRUE(fs::exists(ProgramPath()));
}
