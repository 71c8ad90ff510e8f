/*
 * Checks the INI profile functions: case-blind name matching, quote stripping, first-wins
 * duplicates, buffer cutting, and in-place edits that keep comments, blank lines and foreign text.
 * ProfileTest runs every case once with CRLF files and once with LF files. Test texts are written
 * with newlines, and WithEnding converts both the file written and the expected text, so output in
 * the wrong ending fails. ProfileFileTest covers files that are missing, nested, start with a
 * byte-order mark or cannot be written.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/TempPlatformRoot.h"

namespace fs = std::filesystem;
using namespace platform;
using testing_support::PlatformTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Test files are written with "\n" and converted to the ending under test.
std::string WithEnding(const std::string& text, const std::string& newline) {
    std::string out;
    // Every LF becomes newline, so passing "\n" returns the text unchanged.
    for (char c : text) {
        if (c == '\n')
            out += newline;
        else
            out += c;
    }
    return out;
}

// The sample holds a key before any section, quoted and padded values, a line without '=', a
// commented key, keys differing only in case, and a second Program Settings in another case, so
// each reading rule has a row below.
const char* const kSample =
    "; settings for the look\n"
    "top=before any section\n"
    "[Program Settings]\n"
    "Name = My Client \n"
    "Quoted=\" padded \"\n"
    "Single='x'\n"
    "Mismatched=\"abc'\n"
    "Empty=\n"
    "NoEquals\n"
    ";Commented=1\n"
    "Dup=first\n"
    "DUP=second\n"
    "Long=abcdefghij\n"
    "\n"
    "  [ Other ]  \n"
    "k=v\n"
    "[program settings]\n"
    "Name=shadowed\n"
    "Extra=only in the second copy\n";

}  // namespace

class ProfileTest : public PlatformTest, public ::testing::WithParamInterface<const char*> {
  protected:
    std::string File(const char* name = "test.ini") const {
        return (machine_.Scratch() / name).string();
    }
    // The parameter is the line ending under test.
    std::string Newline() const { return GetParam(); }
    void Write(const std::string& lfText, const char* name = "test.ini") const {
        WriteFile(File(name), WithEnding(lfText, Newline()));
    }
    std::string Read(const char* name = "test.ini") const { return ReadFile(File(name)); }
    std::string Expected(const std::string& lfText) const { return WithEnding(lfText, Newline()); }
};

// Names the instances LF and CRLF, so a failure shows which ending broke.
INSTANTIATE_TEST_SUITE_P(LineEndings, ProfileTest, ::testing::Values("\r\n", "\n"),
                         [](const auto& info) {
                             return std::string(info.param) == "\n" ? "LF" : "CRLF";
                         });

TEST_P(ProfileTest, ReadsValuesAsThePlatformDoes) {
    Write(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        size_t buffer;
        const char* expected;
    };
    // Names and values are trimmed of blanks, and a value loses one pair of matching quotes only.
    // A buffer of N keeps N-1 characters, like a C buffer with its terminator, so 5 gives abcd
    // while 0 or 1 give nothing.
    const Case cases[] = {
        {"Program Settings", "Name", "d", 1000, "My Client"},
        {"PROGRAM SETTINGS", "name", "d", 1000, "My Client"},  // names ignore case
        {" Program Settings ", " Name ", "d", 1000, "My Client"},
        {"Program Settings", "Quoted", "d", 1000, " padded "},
        {"Program Settings", "Single", "d", 1000, "x"},
        {"Program Settings", "Mismatched", "d", 1000, "\"abc'"},
        {"Program Settings", "Empty", "d", 1000, ""},  // present but empty: not the default
        {"Program Settings", "NoEquals", "d", 1000, "d"},
        {"Program Settings", ";Commented", "d", 1000, "d"},
        {"Program Settings", "Dup", "d", 1000, "first"},  // the first key wins
        {"Program Settings", "Extra", "d", 1000, "d"},    // the first section wins
        {"Program Settings", "top", "d", 1000, "d"},
        {"Other", "K", "d", 1000, "v"},
        {"Missing", "k", "d", 1000, "d"},
        {"Program Settings", "Missing", "fallback", 1000, "fallback"},
        {"Program Settings", "Long", "d", 5, "abcd"},  // buffer of N keeps N-1
        {"Program Settings", "Long", "d", 1, ""},
        {"Program Settings", "Long", "d", 0, ""},
        {"Program Settings", "Missing", "fallback", 4, "fal"},  // the default is cut too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + std::to_string(c.buffer));
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.fallback, c.buffer, File()),
                  c.expected);
    }

    // The section is listed from its first copy only, in file order, with duplicate keys kept; the
    // line without '=' and the commented key are left out.
    const std::vector<ProfileEntry> section = GetPrivateProfileSection("program SETTINGS", File());
    std::vector<std::string> keys;
    for (const ProfileEntry& e : section) keys.push_back(e.key + "=" + e.value);
    EXPECT_EQ(keys, (std::vector<std::string>{"Name=My Client", "Quoted= padded ", "Single=x",
                                              "Mismatched=\"abc'", "Empty=", "Dup=first",
                                              "DUP=second", "Long=abcdefghij"}));
    // Section names come back trimmed, and a second copy that differs only in case is not listed
    // again.
    EXPECT_EQ(GetPrivateProfileSectionNames(File()),
              (std::vector<std::string>{"Program Settings", "Other"}));
}

TEST_P(ProfileTest, ReadsNumbersAsDecimalPrefix) {
    // Paging reads as -5 by the decimal-prefix rule. A key with no digits gives 0, not the
    // default; only a missing key or file returns the default.
    Write("[Local]\nPaging=-5x\nWord=abc\n");
    EXPECT_EQ(GetPrivateProfileInt("local", "paging", 50, File()), -5);
    EXPECT_EQ(GetPrivateProfileInt("Local", "Word", 50, File()), 0);
    EXPECT_EQ(GetPrivateProfileInt("Local", "Missing", 50, File()), 50);
    EXPECT_EQ(GetPrivateProfileInt("Local", "Paging", 50, File("absent.ini")), 50);
}

TEST_P(ProfileTest, WritesKeysInPlaceAndKeepsEveryOtherLine) {
    const std::string original =
        "; keep me\n"
        "[Local]\n"
        "AutoConnect=0\n"
        "; about paging\n"
        "Paging = 25\n"
        "\n"
        "[Engine]\n"
        "Foreign=kept \"as is\"   \n"
        "[LOCAL]\n"
        "AutoConnect=duplicate section\n";
    Write(original);

    // Lookup ignores case, but the rewritten line keeps the file's spelling of the key and loses
    // the blanks around '=', so Paging = 25 becomes Paging=50.
    ASSERT_TRUE(WritePrivateProfileString("local", "paging", "50", File()));
    ASSERT_TRUE(WritePrivateProfileString("Local", "autoconnect", "1", File()));
    // A new key goes after the section's last non-blank line, and only into the first copy of
    // Local.
    ASSERT_TRUE(WritePrivateProfileString("Local", "TrayOnMin", "1", File()));
    // A missing section is added at the end of the file together with its key.
    ASSERT_TRUE(WritePrivateProfileString("Scheduler", "Connect", "22:0", File()));

    EXPECT_EQ(Read(), Expected("; keep me\n"
                               "[Local]\n"
                               "AutoConnect=1\n"  // the file's spelling of the key stays
                               "; about paging\n"
                               "Paging=50\n"
                               "TrayOnMin=1\n"  // after the last line, before the blank one
                               "\n"
                               "[Engine]\n"
                               "Foreign=kept \"as is\"   \n"
                               "[LOCAL]\n"
                               "AutoConnect=duplicate section\n"
                               "[Scheduler]\n"
                               "Connect=22:0\n"));
}

TEST_P(ProfileTest, WritesDuplicateKeysFirstOccurrenceOnly) {
    Write("[A]\nk=1\nK=2\n");
    // Only the first matching key line is rewritten, so K=2 stays.
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "3", File()));
    EXPECT_EQ(Read(), Expected("[A]\nk=3\nK=2\n"));
}

TEST_P(ProfileTest, GivesAnUnterminatedLastLineAnEnding) {
    // The file ends with no line ending; the writer adds one in the file's own style before the
    // new key.
    WriteFile(File(), WithEnding("[A]\nk=1", Newline()));
    ASSERT_TRUE(WritePrivateProfileString("A", "n", "2", File()));
    EXPECT_EQ(Read(), Expected("[A]\nk=1\nn=2\n"));
}

TEST_P(ProfileTest, ReplacesAndDeletesWholeSectionsAndKeys) {
    Write("[A]\n; note\nx=1\nstray line\ny=2\n\n[B]\nz=3\n[a]\nw=4\n");

    // Replacing a section rewrites only its first copy. Its key lines and the stray line go, while
    // the comment and the blank line stay. The new keys take the place of the first removed key.
    ASSERT_TRUE(WritePrivateProfileSection("a", {{"p", "7"}, {"q", "8"}}, File()));
    EXPECT_EQ(Read(), Expected("[A]\n; note\np=7\nq=8\n\n[B]\nz=3\n[a]\nw=4\n"));

    ASSERT_TRUE(WritePrivateProfileSection("C", {{"r", "9"}}, File()));
    ASSERT_TRUE(DeletePrivateProfileKey("A", "P", File()));
    // Deleting an absent key still reports success.
    ASSERT_TRUE(DeletePrivateProfileKey("A", "missing", File()));
    EXPECT_EQ(Read(), Expected("[A]\n; note\nq=8\n\n[B]\nz=3\n[a]\nw=4\n[C]\nr=9\n"));

    // Every copy of the section goes, so no later copy turns up in its place.
    ASSERT_TRUE(DeletePrivateProfileSection("A", File()));
    // The blank line before [B] went with section A.
    EXPECT_EQ(Read(), Expected("[B]\nz=3\n[C]\nr=9\n"));
    EXPECT_EQ(GetPrivateProfileString("A", "w", "gone", 100, File()), "gone");
}

TEST_P(ProfileTest, BatchedWritesEqualWritesOneByOne) {
    Write("[Local]\nb=old\n\n[Other]\nx=1\n");
    Write("[Local]\nb=old\n\n[Other]\nx=1\n", "batched.ini");
    for (const char* key : {"a", "b", "c"})
        ASSERT_TRUE(WritePrivateProfileString("Local", key, key, File()));
    // The batched call must leave the same bytes as three single writes: one key replaced in place
    // and two appended after it.
    ASSERT_TRUE(WritePrivateProfileStrings("Local", {{"a", "a"}, {"b", "b"}, {"c", "c"}},
                                           File("batched.ini")));
    EXPECT_EQ(Read("batched.ini"), Read());
}

TEST_P(ProfileTest, RefusesTextsThatWouldNotReadBack) {
    const std::string original = "[A]\nk=1\n";
    Write(original);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each row would add lines or change how the key or section reads back. The cases are a value
    // with a line break, a key with '=' or starting with ';' or '[', a blank key, a section name
    // with ']' or a newline, and an empty section name.
    const Case refused[] = {
        {"A", "k", "x\r\n[Evil]\r\nk=v"},  // a value must not add lines
        {"A", "k", "x\ny"},
        {"A", "a=b", "1"},
        {"A", ";k", "1"},
        {"A", "[k", "1"},
        {"A", " ", "1"},
        {"A]B", "k", "1"},
        {"", "k", "1"},
        {"A\nB", "k", "1"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, File()));
        EXPECT_FALSE(WritePrivateProfileSection(c.section, {{c.key, c.value}}, File()));
    }
    // The explicit length keeps the NUL inside the value, and a value holding NUL is refused too.
    EXPECT_FALSE(WritePrivateProfileString("A", "k", std::string("a\0b", 3), File()));
    // Refused writes leave the file byte for byte as it was.
    EXPECT_EQ(Read(), Expected(original));
}

class ProfileFileTest : public PlatformTest {
  protected:
    std::string File(const char* name = "test.ini") const {
        return (machine_.Scratch() / name).string();
    }
};

TEST_F(ProfileFileTest, CreatesANewFileWithCrlfAndItsFolders) {
    const std::string file = (machine_.Scratch() / "Data" / "New" / "x.ini").string();
    // Reading from a file that does not exist returns the default.
    EXPECT_EQ(GetPrivateProfileString("S", "k", "none", 10, file), "none");
    ASSERT_TRUE(WritePrivateProfileString("S", " k ", "v", file));
    ASSERT_TRUE(WritePrivateProfileString("T", "n", "", file));
    // A new file gets CRLF endings, and the key passed as " k " is stored trimmed.
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=v\r\n[T]\r\nn=\r\n");
}

TEST_F(ProfileFileTest, DeletingFromAMissingFileCreatesNothing) {
    // Both deletions report success on a missing file, and the file still does not exist
    // afterwards.
    EXPECT_TRUE(DeletePrivateProfileKey("S", "k", File()));
    EXPECT_TRUE(DeletePrivateProfileSection("S", File()));
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_TRUE(GetPrivateProfileSection("S", File()).empty());
    EXPECT_TRUE(GetPrivateProfileSectionNames(File()).empty());
}

TEST_F(ProfileFileTest, ResolvesWindowsPathsWithoutRegardToCase) {
    // The Windows path differs in case from the file on disk at every level below the drive, and
    // it still resolves.
    WriteFile(machine_.Root() / "drive_c" / "Korvana" / "GUI" / "GUISettings.INI",
              "[Program Settings]\r\nName=Found\r\n");
    EXPECT_EQ(GetPrivateProfileString("Program Settings", "Name", "WYNP2P", 1000,
                                      "C:\\korvana\\Gui\\guisettings.ini"),
              "Found");
}

TEST_F(ProfileFileTest, ReadsPastAByteOrderMarkAndCutsWholeCharacters) {
    WriteFile(File(), "\xEF\xBB\xBF[A]\nname=\xC3\xA9\xC3\xA9\n");
    // The byte-order mark is skipped when reading. The two characters take 2 bytes each, and a
    // buffer of 4 keeps at most 3 bytes, so only one whole character is returned.
    EXPECT_EQ(GetPrivateProfileString("A", "name", "", 4, File()), "\xC3\xA9");
    ASSERT_TRUE(WritePrivateProfileString("A", "other", "1", File()));
    // The byte-order mark and the LF ending both survive the rewrite.
    EXPECT_EQ(ReadFile(File()), "\xEF\xBB\xBF[A]\nname=\xC3\xA9\xC3\xA9\nother=1\n");
}

TEST_F(ProfileFileTest, FailedWritesReportFalseAndKeepTheOldFile) {
    // A file where a folder should be, and a folder where the file should be.
    WriteFile(machine_.Scratch() / "plain", "x");
    // A folder path that runs through an existing file cannot be created, so the write fails.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", File("plain/x.ini")));
    fs::create_directories(machine_.Scratch() / "folder.ini");
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", File("folder.ini")));
    // Reading from a folder gives the default.
    EXPECT_EQ(GetPrivateProfileString("S", "k", "default", 10, File("folder.ini")), "default");

    // A full disk, as the file size limit makes it look to the writer.
    const std::string original = "[S]\r\nk=" + std::string(200, 'o') + "\r\n";
    WriteFile(File(), original);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file size limit raises SIGXFSZ, which would end the process; ignoring it makes
    // the write fail with an error instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is far below the 209-byte original, so the rewritten file cannot reach full size.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WritePrivateProfileString("S", "k", std::string(300, 'n'), File());
    // The limit and the handler are restored right after the call, before any assertion runs.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(File()), original);
    // No file whose name starts with .test.ini may remain in the scratch folder after the failure.
    for (const auto& entry : fs::directory_iterator(machine_.Scratch()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".test.ini"))
            << "temporary file left behind: " << entry.path();
}
