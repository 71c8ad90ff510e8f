/*
 * Checks that WriteFileAtomically replaces a file's content without changing its permission bits
 * or leaving helper files beside it. It also checks that a failed write returns false and keeps
 * the earlier content.
 */
#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TempPlatformRoot.h"

namespace fs = std::filesystem;
using testing_support::PlatformTest;
using testing_support::ReadFile;

class AtomicFileTest : public PlatformTest {};

TEST_F(AtomicFileTest, ReplacesContentKeepsModeAndLeavesNoTemporaryFiles) {
    fs::path file = machine_.Scratch() / "sub" / "settings.ini";
    // The sub folder does not exist yet, so this first write must create it before the file.
    ASSERT_TRUE(platform::WriteFileAtomically(file, "first"));
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(platform::WriteFileAtomically(file, "second"));
    EXPECT_EQ(ReadFile(file), "second");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Counting the folder's entries catches any temporary file the writes left behind. Only
    // settings.ini should remain.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(AtomicFileTest, FailureReportsFalseAndLeavesTheOldFileAlone) {
    fs::path file = machine_.Scratch() / "a.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(file, "old"));
    // A folder that cannot be created: its parent is a plain file.
    EXPECT_FALSE(platform::WriteFileAtomically(file / "inner.ini", "new"));
    EXPECT_EQ(ReadFile(file), "old");
}
