/*
 * Tests how the client maps its name to a desktop file id and quotes Exec arguments. It also
 * covers Exec lines that pass PLATFORM_ROOT on through env, and syncing the link-handler and
 * autostart entries. The fixture points DesktopFolders at an applications folder, an autostart
 * folder and a mimeapps.list path under the scratch directory, so each test reads back exactly
 * what a sync wrote. SyncLinkHandlerEntry owns korvana-links.desktop and this client's lines in
 * mimeapps.list, while SyncAutostartEntry follows the command stored under the Run key.
 */
#include "client/frame/DesktopEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "support/TempPlatformRoot.h"

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class DesktopEntriesTest : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        // Fields are filled in DesktopFolders order: applications, autostart, then the
        // mimeapps.list file itself.
        folders_ = {machine_.Scratch() / "data/applications",
                    machine_.Scratch() / "config/autostart",
                    machine_.Scratch() / "config/mimeapps.list"};
    }
    std::string LinksEntry() const {
        return ReadFile(folders_.applications / "korvana-links.desktop");
    }
    std::string MimeApps() const { return ReadFile(folders_.mimeApps); }

    DesktopFolders folders_;
};

// What the entry's Exec line says after the PLATFORM_ROOT the test runs with.
std::string ExecAfterPlatformRoot(const std::string& entry) {
    const size_t exec = entry.find("\nExec=");
    const size_t end = entry.find('\n', exec + 1);
    const std::string line = entry.substr(exec + 6, end - exec - 6);
    // The search for the closing quote, space and opening quote starts at PLATFORM_ROOT=, so the
    // env word is skipped, and +2 keeps the program's opening quote. For example, Exec="env"
    // "PLATFORM_ROOT=/r" "/o" %u gives "/o" %u.
    const size_t program = line.find("\" \"", line.find("PLATFORM_ROOT="));
    return line.substr(program + 2);
}

// Each run of other characters becomes one dash and ends are trimmed, so "  WYN::P2P  " gives
// wyn-p2p. A name left with nothing, such as ***, falls back to korvana.
TEST(DesktopFileIdTest, IsTheNameInLowerCaseWithDashes) {
    EXPECT_EQ(DesktopFileId("Korvana"), "korvana");
    EXPECT_EQ(DesktopFileId("My Client 2"), "my-client-2");
    EXPECT_EQ(DesktopFileId("  WYN::P2P  "), "wyn-p2p");
    EXPECT_EQ(DesktopFileId("***"), "korvana");
}

// The expected values are C++ literals. In the written text, a quote, dollar sign or backtick gets
// two backslashes before it and a backslash becomes four, because the file's string escaping and
// the Exec quoting are stacked. A % becomes %%, and every argument is quoted, -tray included. Text
// with a newline gives no value at all.
TEST(DesktopExecArgumentTest, QuotesAndEscapesSoTheProgramGetsTheTextBack) {
    struct Case {
        const char* argument;
        const char* written;
    } cases[] = {
        {"/usr/bin/korvana-open", "\"/usr/bin/korvana-open\""},
        {"/opt/My Apps/Korvana", "\"/opt/My Apps/Korvana\""},
        {"a\"b", "\"a\\\\\"b\""},
        {"$HOME`x`", "\"\\\\$HOME\\\\`x\\\\`\""},
        {"back\\slash", "\"back\\\\\\\\slash\""},
        {"100%", "\"100%%\""},
        {"-tray", "\"-tray\""},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopExecArgument(c.argument), c.written) << c.argument;
    EXPECT_FALSE(DesktopExecArgument("two\nlines"));
}

// The Exec line runs the program through env, so a copy started from the entry sees the test
// machine's root as PLATFORM_ROOT.
TEST_F(DesktopEntriesTest, ExecLinesPassThePlatformRootOn) {
    const std::optional<std::string> line = DesktopExecLine({"/x/korvana-open"});
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              "\"env\" \"PLATFORM_ROOT=" + machine_.Root().string() + "\" \"/x/korvana-open\"");
}

// Other sections and schemes stay byte for byte. The magnet default is replaced in place, gnutella
// had no line and is appended at the end of Default Applications, and the MimeType list keeps the
// order the schemes were given in.
TEST_F(DesktopEntriesTest, TheLinkEntryDeclaresTheRegisteredSchemesAndBecomesTheirDefault) {
    WriteFile(folders_.mimeApps,
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/magnet=torrent.desktop;\ntext/html=browser.desktop\n");
    ASSERT_TRUE(
        SyncLinkHandlerEntry(folders_, "Korvana", {"magnet", "gnutella"}, "/opt/k/korvana-open"));

    const std::string entry = LinksEntry();
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/magnet;x-scheme-handler/gnutella;\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(ExecAfterPlatformRoot(entry), "\"/opt/k/korvana-open\" %u");
    EXPECT_EQ(MimeApps(),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/magnet=korvana-links.desktop;\ntext/html=browser.desktop\n"
              "x-scheme-handler/gnutella=korvana-links.desktop;\n");
}

TEST_F(DesktopEntriesTest, WithNoSchemesTheEntryAndOnlyOurDefaultsGo) {
    ASSERT_TRUE(SyncLinkHandlerEntry(folders_, "Korvana", {"magnet", "gnutella", "gnet"}, "/o"));
    // Someone else takes gnet over meanwhile; someone else adds themselves to magnet.
    std::string mime = MimeApps();
    const auto replace = [&](const std::string& from, const std::string& to) {
        mime.replace(mime.find(from), from.size(), to);
    };
    replace("/gnet=korvana-links.desktop;", "/gnet=other.desktop;");
    replace("/magnet=korvana-links.desktop;", "/magnet=korvana-links.desktop;torrent.desktop;");
    WriteFile(folders_.mimeApps, mime);

    // An empty scheme list deletes the entry and takes korvana-links.desktop out of each default
    // list. Magnet keeps torrent.desktop, gnet stays with other.desktop, and gnutella, whose only
    // default was this entry, loses its whole line.
    ASSERT_TRUE(SyncLinkHandlerEntry(folders_, "Korvana", {}, "/o"));
    EXPECT_FALSE(std::filesystem::exists(folders_.applications / "korvana-links.desktop"));
    EXPECT_EQ(MimeApps(),
              "[Default Applications]\nx-scheme-handler/magnet=torrent.desktop;\n"
              "x-scheme-handler/gnet=other.desktop;\n");
}

// With nothing registered and no earlier file, the sync creates no mimeapps.list at all rather
// than an empty one.
TEST_F(DesktopEntriesTest, NothingIsWrittenForNothingRegistered) {
    ASSERT_TRUE(SyncLinkHandlerEntry(folders_, "Korvana", {}, "/o"));
    EXPECT_FALSE(std::filesystem::exists(folders_.mimeApps));
}

// StartWithWindowsCommand finds the value under the Run key whatever the case of the name. The
// autostart entry exists only while that value does. Its command is split into arguments that are
// each quoted, so -tray comes out as "-tray".
TEST_F(DesktopEntriesTest, TheAutostartEntryFollowsTheStartWithWindowsValue) {
    const std::filesystem::path entry = folders_.autostart / "korvana.desktop";
    EXPECT_FALSE(StartWithWindowsCommand("Korvana"));

    platform::RegKey run;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::CurrentUser,
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", run),
              platform::kRegOk);
    run.SetString("Korvana", "\"/opt/My Apps/Korvana\" -tray");
    const std::optional<std::string> command = StartWithWindowsCommand("korvana");
    ASSERT_TRUE(command);
    ASSERT_TRUE(SyncAutostartEntry(folders_, "Korvana", command));
    EXPECT_EQ(ExecAfterPlatformRoot(ReadFile(entry)), "\"/opt/My Apps/Korvana\" \"-tray\"");

    run.DeleteValue("Korvana");
    ASSERT_TRUE(SyncAutostartEntry(folders_, "Korvana", StartWithWindowsCommand("Korvana")));
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
