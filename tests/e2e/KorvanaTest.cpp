// Korvana as a user runs it: the real program, engine module and link
// opener from the build, on a virtual display started here, with a machine
// (registry, runtime folder, home) of its own. The pages are driven and
// looked at through the web engine's remote debugging port on loopback; the
// windows through the display. Set KORVANA_SCREENSHOTS to a folder to keep
// screenshots of every page and of the splash.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonValue>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "ClientUnderTest.h"
#include "VirtualDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::ClientUnderTest;
using e2e::VirtualDisplay;
using e2e::WaitUntil;

namespace {

constexpr char kSha1Link[] =
    "magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=Some+File.mp3";
constexpr auto kLong = ClientUnderTest::kLong;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KorvanaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        display_ = VirtualDisplay::Start(testing::TempDir() + "korvana-xvfb.log", &error);
        ASSERT_TRUE(display_) << error;
        display_->StartTray();
        client_ = ClientUnderTest::Install(*display_, &error);
        ASSERT_TRUE(client_) << error;
        program_ = client_->Program();
        if (const char* shots = std::getenv("KORVANA_SCREENSHOTS"); shots && *shots)
            screenshots_ = shots;
    }

    void TearDown() override {
        if (client_ && HasFailure()) std::cerr << client_->Logs();
        client_.reset();
        display_.reset();
    }

    std::string Log(const std::string& name) const { return client_->Log(name); }
    void StartKorvana() { ASSERT_TRUE(client_->Start()); }
    bool HomePageAnswers() { return client_->HomePageAnswers(); }
    std::optional<QJsonValue> Evaluate(const std::string& page, const std::string& expression) {
        return client_->Evaluate(page, expression);
    }
    void Command(const std::string& page, const std::string& command) {
        EXPECT_TRUE(client_->Command(page, command)) << page << " " << command;
    }
    size_t Count(const std::string& page) { return client_->Count(page); }
    bool InFront(const std::string& page) { return client_->InFront(page); }
    unsigned long MainWindow() { return client_->MainWindow(); }
    ChildProcess& Korvana() { return client_->Process(); }

    void Screenshot(const std::string& page, const std::string& name) {
        if (!screenshots_.empty()) client_->Screenshot(page, screenshots_ / (name + ".png"));
    }
    void ScreenshotOfDisplay(const std::string& name) {
        if (!screenshots_.empty())
            display_->Grab().save(
                QString::fromStdString((screenshots_ / (name + ".png")).string()));
    }

    fs::path program_, screenshots_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<ClientUnderTest> client_;
};

TEST_F(KorvanaTest, PagesOpenAsTheyShouldAndALinkFromTheDesktopStartsADownload) {
    StartKorvana();
    if (!screenshots_.empty()) {
        // The splash is up for its two seconds once the window exists.
        MainWindow();
        std::this_thread::sleep_for(700ms);
        ScreenshotOfDisplay("splash");
    }
    ASSERT_TRUE(HomePageAnswers());
    Screenshot("home.html", "home");

    Command("home.html", "ShowSearch");
    ASSERT_TRUE(WaitUntil([&] { return Count("search.html") == 1; }, kLong));
    Command("home.html", "ShowSearch");
    EXPECT_TRUE(WaitUntil([&] { return Count("search.html") == 2; }, kLong));
    Screenshot("search.html", "search");

    Command("home.html", "ShowTransfers");
    ASSERT_TRUE(WaitUntil([&] { return Count("transfers.html") == 1 && InFront("transfers.html"); },
                          kLong));
    Command("transfers.html", "ShowHome");
    ASSERT_TRUE(WaitUntil([&] { return InFront("home.html"); }, kLong));
    Command("home.html", "ShowTransfers");
    EXPECT_TRUE(WaitUntil([&] { return InFront("transfers.html"); }, kLong));
    EXPECT_EQ(Count("transfers.html"), 1u);
    EXPECT_EQ(Count("search.html"), 2u);

    // A magnet link handed to the desktop's opener arrives by DDE.
    Command("transfers.html", "ShowHome");
    ASSERT_TRUE(WaitUntil([&] { return InFront("home.html"); }, kLong));
    EXPECT_EQ(e2e::RunToEnd({(program_ / "korvana-open").string(), kSha1Link},
                            client_->Environment(), Log("korvana-open"), kLong),
              0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto text = Evaluate("transfers.html", "document.body.innerText");
            return text && text->toString().contains("Some File.mp3");
        },
        kLong));
    EXPECT_TRUE(InFront("transfers.html"));
    EXPECT_FALSE(InFront("home.html"));
    Screenshot("transfers.html", "transfers");

    for (const auto& [command, page] :
         {std::pair{"ShowShared", "shared"}, std::pair{"ShowPreference", "preferences"},
          std::pair{"ShowHelp", "help"}}) {
        Command("home.html", command);
        EXPECT_TRUE(
            WaitUntil([&, page = page] { return InFront(std::string(page) + ".html"); }, kLong))
            << command;
        Screenshot(std::string(page) + ".html", page);
    }
    ScreenshotOfDisplay("window");
}

TEST_F(KorvanaTest, TrayOnCloseASecondStartAndAnOrderlyExit) {
    client_->WriteLocal("AutoConnect=0\r\nTrayOnClose=1\r\nTrayOnMin=1\r\n");
    StartKorvana();
    ASSERT_TRUE(HomePageAnswers());
    ASSERT_TRUE(WaitUntil([&] { return !display_->DockedIcons().empty(); }, kLong,
                          [&] { display_->Pump(); }));
    const unsigned long window = MainWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return display_->IsShown(window); }, kLong));

    // The first close only sends the window to the notification area.
    display_->AskToClose(window);
    EXPECT_TRUE(WaitUntil([&] { return !display_->IsShown(window) && !InFront("home.html"); },
                          kLong, [&] { display_->Pump(); }));
    EXPECT_TRUE(Korvana().Running());

    // A second start hands over to the first, which comes back, and ends.
    EXPECT_EQ(e2e::RunToEnd({(program_ / "Korvana").string()}, client_->Environment(),
                            Log("second"), kLong),
              0);
    EXPECT_TRUE(WaitUntil([&] { return display_->IsShown(window) && InFront("home.html"); }, kLong,
                          [&] { display_->Pump(); }))
        << "shown " << display_->IsShown(window) << ", home in front " << InFront("home.html");

    // The panel restarts: the icon comes back to the new one.
    display_->StopTray();
    display_->StartTray();
    EXPECT_TRUE(WaitUntil([&] { return !display_->DockedIcons().empty(); }, kLong,
                          [&] { display_->Pump(); }));

    // Brought back by a second start rather than the tray menu, the window
    // is still marked as sent to the tray: this close ends the client.
    display_->AskToClose(window);
    EXPECT_EQ(Korvana().WaitForExit(kLong), 0);

    // The client's own settings are written before the engine's files.
    const auto written = [&](const char* file) {
        struct stat info {};
        EXPECT_EQ(stat((program_ / "Data" / file).c_str(), &info), 0) << file;
        return std::pair{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    };
    const auto settings = written("GnuConfigEx.ini");
    for (const char* file : {"GnuConfig.ini", "GnuBlocked.net", "GnuCache.net"})
        EXPECT_LE(settings, written(file)) << file;
    EXPECT_NE(ReadText(program_ / "Data/GnuConfigEx.ini").find("TrayOnClose=1"), std::string::npos);
}

TEST_F(KorvanaTest, ACrashStartsANewCopyAndTheOldOneEndsWithMinusOne) {
    StartKorvana();
    ASSERT_TRUE(HomePageAnswers());
    const pid_t crashed = Korvana().Pid();
    Korvana().Signal(SIGSEGV);
    EXPECT_EQ(Korvana().WaitForExit(kLong), 255);

    // The new copy (in the same process group, ended with it) shows its
    // window, and it is a working client: a later start hands over to it.
    pid_t restarted = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& [window, pid] : display_->TopLevelWindows())
                if (pid != crashed && display_->WindowOf(pid) == window &&
                    display_->IsShown(window)) {
                    restarted = pid;
                    return true;
                }
            return false;
        },
        kLong));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe", ec),
              program_ / "Korvana");
    EXPECT_EQ(e2e::RunToEnd({(program_ / "Korvana").string()}, client_->Environment(),
                            Log("second"), kLong),
              0);
}

}  // namespace
