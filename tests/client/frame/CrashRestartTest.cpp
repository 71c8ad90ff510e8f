/*
 * Checks that InstallCrashRestart turns a fatal signal into an exit with kCrashExitCode and starts
 * the given program again with no arguments. It also checks that an empty or overlong path is
 * refused. The crash happens in a forked child, so the test process lives on to read the exit
 * status.
 */
#include "client/frame/CrashRestart.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TempPlatformRoot.h"

namespace {

class CrashRestartTest : public testing_support::PlatformTest {};

TEST_F(CrashRestartTest, AFatalSignalStartsANewCopyAndEndsWithMinusOne) {
    // The "program" notes that it was started, and with which arguments.
    const std::filesystem::path marker = machine_.Scratch() / "started";
    const std::filesystem::path program = machine_.Scratch() / "program";
    testing_support::WriteFile(program,
                               "#!/bin/sh\necho \"started $#\" > '" + marker.string() + "'\n");
    chmod(program.c_str(), 0755);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // Exit code 3 marks a failed install and 4 a raise that returned, so either one fails the
    // status check below.
    if (child == 0) {
        if (!InstallCrashRestart(program.string())) _exit(3);
        raise(SIGSEGV);
        _exit(4);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Only the low eight bits of an exit code reach waitpid, so a code of -1 reads back as 255.
    EXPECT_EQ(WEXITSTATUS(status), kCrashExitCode & 0xFF);

    // The new copy runs on its own; wait (bounded) for its note.
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The script writes $#, so started 0 shows that the new copy was given no arguments.
    EXPECT_EQ(testing_support::ReadFile(marker), "started 0\n");
}

TEST(CrashRestartInstallTest, RefusesPathsItCannotKeep) {
    EXPECT_FALSE(InstallCrashRestart(""));
    EXPECT_FALSE(InstallCrashRestart(std::string(10000, 'x')));
}

}  // namespace
