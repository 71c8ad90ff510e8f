/*
 * Tests for EngineFile's line reader and writer. ReadLines passes each line that is not blank or a
 * '#' comment to a callback, without its line end. A callback returning false, a NUL byte or bytes
 * that are not valid UTF-8 make the file Damaged. A damaged file is renamed to a name starting
 * with its own name plus ".bad-", with its bytes unchanged. WriteLines replaces the whole file and
 * returns false when it cannot write.
 */
#include "engine/core/EngineFile.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

class EngineFileTest : public engine_test::EngineTest {};

TEST_F(EngineFileTest, LinesReachTheParserWithoutCommentsBlanksOrLineEnds) {
    fs::path file = DataFile("list.net");
    // CRLF and LF endings are mixed, and a space-only line and an indented comment are skipped.
    // The last line has no line end and still counts.
    testing_support::WriteFile(file, "# heading\r\n\r\n  \nfirst\r\n  # indented comment\nsecond");
    std::vector<std::string> lines;
    EXPECT_EQ(EngineFile::ReadLines(file,
                                    [&](std::string_view line) {
                                        lines.emplace_back(line);
                                        return true;
                                    }),
              EngineFile::Status::Loaded);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(EngineFile::ReadLines(DataFile("none.net"), [](std::string_view) { return true; }),
              EngineFile::Status::Missing);
}

TEST_F(EngineFileTest, DamagedFilesAreKeptAsideUnderANewName) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"rejected line", "good\nbad\n"},
        {"NUL byte", std::string("good\n\0\n", 7)},
        {"invalid UTF-8", "good\n\xC3\x28\n"},
        {"cut UTF-8 sequence", "good\n\xE2\x82"},
    };
    for (const Case& c : cases) {
        fs::path file = DataFile(std::string(c.what) + ".net");
        testing_support::WriteFile(file, c.bytes);
        // The callback accepts only "good", so the first case fails through rejection and the
        // others through their bytes.
        EXPECT_EQ(EngineFile::ReadLines(file, [](std::string_view line) { return line == "good"; }),
                  EngineFile::Status::Damaged)
            << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what;
        bool kept = false;
        // The kept copy is found by prefix because the rest of its name is not fixed. Its content
        // must equal the original bytes exactly.
        for (const auto& entry : fs::directory_iterator(DataFile("")))
            if (entry.path().filename().string().rfind(file.filename().string() + ".bad-", 0) == 0)
                kept = testing_support::ReadFile(entry.path()) == c.bytes;
        EXPECT_TRUE(kept) << c.what;
    }
    // IsText accepts multi-byte UTF-8 sequences as well as ASCII.
    EXPECT_TRUE(EngineFile::IsText("plain, caf\xC3\xA9, \xF0\x9F\x8E\xB5"));
}

TEST_F(EngineFileTest, WritesReplaceTheWholeFile) {
    fs::path file = DataFile("out.net");
    ASSERT_TRUE(EngineFile::WriteLines(file, "#", {"head"}, {"a", "b"}));
    ASSERT_TRUE(EngineFile::WriteLines(file, "#", {}, {"c"}));
    // The second write has no head lines, and nothing of the first write remains. Each line ends
    // in a single LF.
    EXPECT_EQ(testing_support::ReadFile(file), "c\n");
    // A file in the place of the folder: the write fails and says so.
    testing_support::WriteFile(DataFile("blocked"), "x");
    EXPECT_FALSE(EngineFile::WriteLines(DataFile("blocked") / "f.net", "#", {}, {"c"}));
}
