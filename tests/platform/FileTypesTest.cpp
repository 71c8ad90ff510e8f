/*
 * Tests FileTypeName against a small MIME database built in scratch space. globs2 lines map
 * extension patterns to types with weights. Each type's English comment comes from the type's own
 * XML file or, failing that, from a package file that lists many types. SetUp points
 * SetMimeDatabaseFolder at this folder and TearDown resets it with an empty path. An extension
 * with no match falls back to the extension in capitals followed by "File".
 */
#include "platform/FileTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempPlatformRoot.h"

namespace {

using testing_support::PlatformTest;
using testing_support::WriteFile;

// Each per-type file puts a German comment before the untagged one, so a correct reader must skip
// comments that carry a language.
std::string TypeXml(const std::string& type, const std::string& english) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<mime-type xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" type=\"" +
           type +
           "\">\n"
           "  <comment xml:lang=\"de\">Nicht dies</comment>\n"
           "  <comment>" +
           english + "</comment>\n</mime-type>\n";
}

class FileTypesTest : public PlatformTest {
  protected:
    void SetUp() override {
        folder_ = machine_.Scratch() / "mime";
        // Lines have the form weight:type:pattern with optional flags, where "cs" marks a
        // case-sensitive glob. The last two lines test that a __NOGLOBS__ entry and a line without
        // fields are skipped.
        WriteFile(folder_ / "globs2",
                  "# a small database in the layout update-mime-database writes\n"
                  "50:audio/mpeg:*.mp3\n"
                  "50:text/x-csrc:*.c\n"
                  "50:text/x-c++src:*.C:cs\n"
                  "50:application/x-weak:*.dat\n"
                  "60:application/x-strong:*.dat\n"
                  "50:application/x-short:*z\n"
                  "50:application/x-long:*.yz\n"
                  "50:application/x-packaged:*.pkd\n"
                  "50:application/x-nameless:*.non\n"
                  "50:application/x-removed:__NOGLOBS__\n"
                  "broken line\n");
        WriteFile(folder_ / "audio" / "mpeg.xml", TypeXml("audio/mpeg", "MP3 audio"));
        WriteFile(folder_ / "text" / "x-csrc.xml", TypeXml("text/x-csrc", "C source code"));
        WriteFile(folder_ / "text" / "x-c++src.xml", TypeXml("text/x-c++src", "C++ source code"));
        WriteFile(folder_ / "application" / "x-weak.xml", TypeXml("application/x-weak", "Weak"));
        WriteFile(folder_ / "application" / "x-strong.xml",
                  TypeXml("application/x-strong", "Strong"));
        WriteFile(folder_ / "application" / "x-short.xml", TypeXml("application/x-short", "Short"));
        WriteFile(folder_ / "application" / "x-long.xml",
                  TypeXml("application/x-long", "Long &amp; &#x263A; &#65;"));
        // x-nameless has no comment, so x-later's comment below it must not be taken as its name.
        WriteFile(folder_ / "packages" / "freedesktop.org.xml",
                  "<?xml version=\"1.0\"?>\n<mime-info>\n"
                  "  <mime-type type=\"application/x-other\">\n"
                  "    <comment>Other</comment>\n  </mime-type>\n"
                  "  <mime-type type=\"application/x-packaged\">\n"
                  "    <comment xml:lang=\"fr\">Emballé</comment>\n"
                  "    <comment>Packaged &lt;file&gt;</comment>\n"
                  "  </mime-type>\n"
                  "  <mime-type type=\"application/x-nameless\">\n  </mime-type>\n"
                  "  <mime-type type=\"application/x-later\">\n"
                  "    <comment>Not the nameless one's</comment>\n  </mime-type>\n"
                  "</mime-info>\n");
        platform::SetMimeDatabaseFolder(folder_);
    }
    void TearDown() override { platform::SetMimeDatabaseFolder({}); }

    std::filesystem::path folder_;
};

TEST_F(FileTypesTest, DescriptionsFromTheDatabase) {
    // ".dat" matches two globs and the weight of 60 beats 50. ".yz" matches both "*z" and "*.yz"
    // at weight 50, and the longer glob wins. ".z" matches only "*z".
    const std::pair<std::string, std::string> cases[] = {
        {".mp3", "MP3 audio"},
        {".MP3", "MP3 audio"},  // globs match without regard to case...
        {".c", "C source code"},
        {".C", "C++ source code"},         // ...unless marked case-sensitive
        {".dat", "Strong"},                // the heavier glob wins
        {".yz", "Long & \xE2\x98\xBA A"},  // equal weight: the longer glob wins
        {".z", "Short"},
        {".pkd", "Packaged <file>"},  // no per-type file: the package file's comment
        {".non", "NON File"},         // a type without any comment
        {".qqq", "QQQ File"},
        {".tar", "TAR File"},
        {"", "File"},
        {".", "File"},
    };
    for (const auto& [extension, expected] : cases)
        EXPECT_EQ(platform::FileTypeName(extension), expected) << extension;
}

TEST_F(FileTypesTest, MissingDatabaseGivesTheShellsFallback) {
    // With no database at all, every extension takes the capitalised fallback.
    platform::SetMimeDatabaseFolder(machine_.Scratch() / "no-such-folder");
    EXPECT_EQ(platform::FileTypeName(".mp3"), "MP3 File");
    // The whole extension is uppercased, so ".Jpeg" becomes "JPEG File".
    EXPECT_EQ(platform::FileTypeName(".Jpeg"), "JPEG File");
    EXPECT_EQ(platform::FileTypeName(""), "File");
}

TEST_F(FileTypesTest, ChangingTheFolderRereadsTheDatabase) {
    EXPECT_EQ(platform::FileTypeName(".mp3"), "MP3 audio");
    WriteFile(folder_ / "globs2", "50:text/x-csrc:*.mp3\n");
    // Setting the same folder again rereads it, so the rewritten globs2 takes effect.
    platform::SetMimeDatabaseFolder(folder_);
    EXPECT_EQ(platform::FileTypeName(".mp3"), "C source code");
}

TEST(FileTypesSystemTest, SystemDatabaseWhenInstalled) {
    // The test is skipped when the system database is missing, because the expected names depend
    // on it.
    if (!std::filesystem::exists("/usr/share/mime/globs2"))
        GTEST_SKIP() << "the shared MIME database is not installed";
    EXPECT_EQ(platform::FileTypeName(".mp3"), "MP3 audio");
    // An extension the system database does not know still gets the capitalised fallback.
    EXPECT_EQ(platform::FileTypeName(".korvana-unknown"), "KORVANA-UNKNOWN File");
}

}  // namespace
