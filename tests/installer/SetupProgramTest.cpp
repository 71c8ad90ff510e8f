// The setup program as a user starts it: arguments, messages, exit status,
// and a package that starts setup itself.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PackageFixture.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Status holds the exit code, or -1 when popen failed or the program did not exit normally; output
// holds stdout and stderr together, in the order they were written.
struct CommandResult {
    int status;
    std::string output;
};

// Runs the command through the shell. Appending 2>&1 merges stderr into the captured text, and
// </dev/null means a program that waits for input sees end of file at once. Output is read in
// 4096-byte chunks until fread returns 0.
CommandResult RunCommand(const std::string& command) {
    CommandResult run{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A program ended by a signal gives -1, which no test expects, so a crash fails the status
    // check.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Single quotes keep a path with spaces as one shell argument.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

class SetupProgramTest : public installer_test::PackageFixture {
  protected:
    // Every test here runs the built setup program. The assertion ends the test early if it is
    // missing.
    void SetUp() override {
        setup_ = fs::path(KORVANA_OUT_DIR) / "setup";
        ASSERT_TRUE(fs::exists(setup_)) << "setup is not built";
    }
    fs::path setup_;
};

// With no arguments the run exits with 1, and the whole output is the fixed notice and nothing
// else.
TEST_F(SetupProgramTest, WithoutArgumentsOnlyTheNoPurposeBoxAppears) {
    CommandResult run = RunCommand(Quote(setup_));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "Quarrow Emplacewright: This executable is part of an installation program and "
              "serves no purpose on its own.\nIt will be automatically deleted the next time you "
              "start your computer.\n");
}

TEST_F(SetupProgramTest, AMissingPackageIsNamed) {
    // "/silent" on its own is taken as a package path, not as the flag, so it is named as a
    // missing file.
    for (const char* path : {"/nonexistent/acme.pkg", "/silent"}) {
        CommandResult run = RunCommand(Quote(setup_) + " " + path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output,
                  std::string("Quarrow Emplacewright: Unable to open file ") + path + "\n");
    }
}

TEST_F(SetupProgramTest, APackageIsReadWholeAndSilentIsRecognisedInAnyCase) {
    WriteSource("a.txt", "alpha");
    fs::path package = Build(
        "[Setup]\nPublisherName=Acme\nProductName=Widget\n"
        "[Components]\nName: M\n[Files]\nSource: a.txt; DestDir: %APPFOLDER%\n");
    CommandResult run = RunCommand(Quote(setup_) + " " + Quote(package));
    EXPECT_EQ(run.status, 0) << run.output;
    // The three files are the one listed file plus the uninstaller's two builds, as the package
    // tests list them.
    EXPECT_THAT(run.output, HasSubstr("Acme Widget: the package was read (1 components, 3 files)"));
    EXPECT_THAT(run.output, HasSubstr("the setup wizard is not built yet"));
    // The flag is matched in any case, and an extra argument after it does not change the result.
    for (const char* silent : {"/silent", "/SILENT", "/Silent"}) {
        run = RunCommand(Quote(setup_) + " " + Quote(package) + " " + silent + " ignored");
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.output, HasSubstr("the silent installation is not built yet")) << silent;
    }
}

TEST_F(SetupProgramTest, ADamagedPackageShowsTheFailure) {
    // The messages block gives a length of 5 and then plain bytes, which are not zlib data. The
    // reported text comes from zlib, after the program's name.
    fs::path package =
        WritePackage(installer_test::RawHeader(0, std::string("\x05\0\0\0hello", 9), ""));
    CommandResult run = RunCommand(Quote(setup_) + " " + Quote(package));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("Quarrow Emplacewright: incorrect header check"));
}

// The package itself is run as a program and finds setup by the variable KORVANA_SETUP.
TEST_F(SetupProgramTest, APackageStartsSetupOnItself) {
    fs::path package = Build("[Setup]\nProductName=Widget\n");
    // Named by KORVANA_SETUP.
    CommandResult run =
        RunCommand("KORVANA_SETUP=" + Quote(setup_) + " " + Quote(package) + " /silent");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Widget: the package was read"));
    EXPECT_THAT(run.output, HasSubstr("silent installation"));
    // Beside the package, started by a relative path.
    fs::create_symlink(setup_, Output() / "setup");
    // KORVANA_SETUP is removed and PATH is narrowed, so setup can only be found through the
    // symlink beside the package.
    run = RunCommand("cd " + Quote(Output()) +
                     " && env -u KORVANA_SETUP PATH=/usr/bin:/bin ./acme.pkg");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Widget: the package was read"));
}

}  // namespace
