/*
 * Tests file moves deferred to restart. MoveFileAtRestart records a source and target, with an
 * empty target meaning delete. PendingMoves lists the recorded moves, and PerformPendingMoves
 * carries them out oldest first, counts the outcomes and clears the record. Paths are written in
 * drive-letter form and mapped to host files through ToHostPath. The fixture points
 * XDG_CONFIG_HOME at scratch space for its lifetime, because the login entry written by
 * EnsurePendingMovesAtLogin goes under that folder.
 */
#include "platform/DelayedMove.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "support/TempPlatformRoot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

class DelayedMoveTest : public testing_support::PlatformTest {
  protected:
    DelayedMoveTest() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
        setenv("XDG_CONFIG_HOME", (machine_.Scratch() / "config").c_str(), 1);
    }
    ~DelayedMoveTest() override {
        // An earlier value that was empty is treated the same as unset.
        if (previous_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    }
    // Maps a drive-letter path to the host file the platform layer uses for it.
    fs::path C(const char* path) { return platform::ToHostPath(path); }

    std::string previous_;
};

TEST_F(DelayedMoveTest, RecordedMovesArePerformedOldestFirstAndForgotten) {
    WriteFile(C("C:\\App\\qzx1.tmp"), "new one");
    WriteFile(C("C:\\App\\one.dll"), "old one");
    WriteFile(C("C:\\App\\qzx2.tmp"), "new two");
    WriteFile(C("C:\\App\\gone.txt"), "delete me");
    ASSERT_TRUE(platform::MoveFileAtRestart("C:\\App\\qzx1.tmp", "C:\\App\\one.dll"));
    // An empty target records a deletion.
    ASSERT_TRUE(platform::MoveFileAtRestart("C:\\App\\gone.txt", ""));
    // A chain: the second move only works after the first.
    ASSERT_TRUE(platform::MoveFileAtRestart("C:\\App\\qzx2.tmp", "C:\\App\\two.dll"));
    ASSERT_TRUE(platform::MoveFileAtRestart("C:\\App\\two.dll", "C:\\App\\three.dll"));
    // The source was never created; performing this move counts it as vanished rather than failed.
    ASSERT_TRUE(platform::MoveFileAtRestart("C:\\App\\vanished.tmp", "C:\\App\\x.dll"));

    auto moves = platform::PendingMoves();
    // The five moves come back in the order they were recorded.
    ASSERT_EQ(moves.size(), 5u);
    EXPECT_EQ(moves[0].source, "C:\\App\\qzx1.tmp");
    EXPECT_EQ(moves[1].target, "");
    EXPECT_EQ(moves[4].source, "C:\\App\\vanished.tmp");

    platform::PendingMovesOutcome outcome = platform::PerformPendingMoves();
    // Four moves are performed: the replacement of one.dll, the deletion, and both steps of the
    // chain. The fifth move counts as vanished.
    EXPECT_EQ(outcome.performed, 4);
    EXPECT_EQ(outcome.vanished, 1);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(ReadFile(C("C:\\App\\one.dll")), "new one");
    EXPECT_EQ(ReadFile(C("C:\\App\\three.dll")), "new two");
    EXPECT_FALSE(fs::exists(C("C:\\App\\gone.txt")));
    EXPECT_FALSE(fs::exists(C("C:\\App\\qzx1.tmp")));
    EXPECT_FALSE(fs::exists(C("C:\\App\\x.dll")));
    // The record is cleared after performing, so a second run has nothing left to do.
    EXPECT_TRUE(platform::PendingMoves().empty());
    EXPECT_EQ(platform::PerformPendingMoves().performed, 0);
}

TEST_F(DelayedMoveTest, AFailedMoveIsReportedAndNotTriedAgain) {
    WriteFile(C("C:\\a.tmp"), "x");
    fs::create_directories(C("C:\\Folder\\inside"));
    // The target is an existing folder with something inside it, so this move cannot succeed when
    // performed.
    ASSERT_TRUE(platform::MoveFileAtRestart("C:\\a.tmp", "C:\\Folder"));
    testing::internal::CaptureStderr();
    platform::PendingMovesOutcome outcome = platform::PerformPendingMoves();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.failed, 1);
    // The failure is printed to stderr together with the source path.
    EXPECT_NE(printed.find("C:\\a.tmp"), std::string::npos);
    EXPECT_TRUE(fs::exists(C("C:\\a.tmp")));
    // A failed move is kept out of the record all the same, so it is not tried again.
    EXPECT_TRUE(platform::PendingMoves().empty());
}

TEST_F(DelayedMoveTest, TheLogInEntryRunsTheProgramForThisMachine) {
    fs::path program = machine_.Scratch() / "bin dir" / "pending-moves";
    WriteFile(program, "#!/bin/sh\n");
    ASSERT_TRUE(platform::EnsurePendingMovesAtLogin(program));
    fs::path entry = platform::PendingMovesAutostartFile();
    // The entry lives in the autostart folder under the redirected XDG_CONFIG_HOME.
    EXPECT_EQ(entry, machine_.Scratch() / "config" / "autostart" / "korvana-pending-moves.desktop");
    std::string text = ReadFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    // The Exec line quotes the program path and passes the absolute platform root after --root, so
    // the entry works for this machine's root.
    EXPECT_NE(text.find("Exec=\"" + program.string() + "\" --root \"" +
                        fs::absolute(platform::PlatformRoot()).string() + "\"\n"),
              std::string::npos)
        << text;
    // A program that cannot be found writes nothing.
    fs::remove(entry);
    // Because the program path does not exist, no entry is written.
    EXPECT_FALSE(platform::EnsurePendingMovesAtLogin(machine_.Scratch() / "missing"));
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(DelayedMoveTest, ReservedCharactersInTheProgramPathAreEscaped) {
    // The folder name holds a dollar sign, a double quote and a percent sign, and the Exec line
    // must escape each of them.
    fs::path program = machine_.Scratch() / "a$b\"c%d" / "pending-moves";
    WriteFile(program, "#!/bin/sh\n");
    ASSERT_TRUE(platform::EnsurePendingMovesAtLogin(program));
    std::string text = ReadFile(platform::PendingMovesAutostartFile());
    // Exec-level escapes (\$ \") written with the key file's own "\\", and %%.
    EXPECT_NE(text.find("a\\\\$b\\\\\"c%%d"), std::string::npos) << text;
}

}  // namespace
