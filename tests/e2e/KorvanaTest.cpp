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

#include <QFile>
#include <QJsonValue>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "DevTools.h"
#include "VirtualDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::DevTools;
using e2e::VirtualDisplay;
using e2e::WaitUntil;

namespace {

constexpr char kSha1Link[] =
    "magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=Some+File.mp3";
// Generous: a loaded two-core machine starts the web engine slowly.
constexpr auto kLong = 90s;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KorvanaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvana-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        program_ = root_ / "program";
        for (const char* folder : {"logs", "machine", "runtime", "home", "program/Data"})
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "runtime", fs::perms::owner_all);

        std::string error;
        display_ = VirtualDisplay::Start((root_ / "logs/xvfb.log").string(), &error);
        ASSERT_TRUE(display_) << error;
        display_->StartTray();

        // The program folder as an installation has it.
        const fs::path out = KORVANA_OUT_DIR;
        for (const char* file : {"Korvana", "libkorvana-engine.so", "korvana-open"})
            fs::copy_file(out / file, program_ / file);
        fs::copy(out / "Gui", program_ / "Gui", fs::copy_options::recursive);
        fs::copy(out / "Schemas", program_ / "Schemas", fs::copy_options::recursive);
        // No traffic beyond loopback: the client does not connect at start.
        WriteLocal("AutoConnect=0\r\n");

        port_ = DevTools::FreePort();
        ASSERT_NE(port_, 0);
        env_ = {
            {"PLATFORM_ROOT", (root_ / "machine").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "home/data").string()},
            {"XDG_CONFIG_HOME", (root_ / "home/config").string()},
            {"DISPLAY", display_->Name()},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", ""},
            {"KORVANA_ENGINE_FOLDER", ""},
            {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port_)},
        };
        if (geteuid() == 0) env_["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
#if defined(__SANITIZE_ADDRESS__)
        // The web engine's own process-lifetime allocations would fail every
        // run; the unit tests look for our leaks.
        env_["ASAN_OPTIONS"] = "detect_leaks=0:new_delete_type_mismatch=0";
#endif
        ASSERT_EQ(
            e2e::RunToEnd({(out / "regsvr").string(), (program_ / "libkorvana-engine.so").string()},
                          env_, Log("regsvr"), 60s),
            0);
        if (const char* shots = std::getenv("KORVANA_SCREENSHOTS"); shots && *shots)
            screenshots_ = shots;
    }

    void TearDown() override {
        korvana_.reset();
        display_.reset();
        if (HasFailure()) {
            for (const char* name : {"korvana", "korvana-open", "second"}) {
                const std::string log = ReadText(root_ / "logs" / (std::string(name) + ".log"));
                if (!log.empty())
                    std::cerr << "--- " << name << ".log (last part)\n"
                              << log.substr(log.size() > 4000 ? log.size() - 4000 : 0) << "\n";
            }
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string Log(const std::string& name) const {
        return (root_ / "logs" / (name + ".log")).string();
    }
    void WriteLocal(const std::string& lines) {
        std::ofstream(program_ / "Data/GnuConfigEx.ini") << "[Local]\r\n" << lines;
    }

    void StartKorvana() {
        korvana_ = ChildProcess::Start({(program_ / "Korvana").string()}, env_, Log("korvana"));
        ASSERT_TRUE(korvana_);
    }

    // The home page is loaded and has answered its network status questions.
    bool HomePageAnswers() {
        return WaitUntil(
            [&] {
                const auto badge =
                    Evaluate("home.html", "document.getElementById('g1-badge').textContent");
                return badge && !badge->toString().isEmpty() &&
                       !badge->toString().contains("Checking");
            },
            kLong, [&] { display_->Pump(); });
    }

    std::optional<QJsonValue> Evaluate(const std::string& page, const std::string& expression) {
        const std::vector<DevTools::Page> pages = DevTools(port_).PagesOf(page);
        if (pages.empty()) return std::nullopt;
        return DevTools(port_).Evaluate(pages.front(), expression);
    }
    // A page command, sent the way the page's own buttons send it, once the
    // page's script has loaded.
    void Command(const std::string& page, const std::string& command) {
        const std::string send = "window.Korvana ? (Korvana.send('" + command + "'), true) : false";
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto sent = Evaluate(page, send);
                return sent && sent->toBool();
            },
            kLong))
            << page << " " << command;
    }
    size_t Count(const std::string& page) {
        return DevTools(port_).PagesOf(page).size();
    }
    bool InFront(const std::string& page) {
        const auto state = Evaluate(page, "document.visibilityState");
        return state && state->toString() == "visible";
    }

    // The client's main window: its biggest top-level window.
    unsigned long MainWindow() {
        unsigned long window = 0;
        WaitUntil([&] { return (window = display_->WindowOf(korvana_->Pid())) != 0; }, kLong);
        return window;
    }

    void Screenshot(const std::string& page, const std::string& name) {
        if (screenshots_.empty()) return;
        const std::vector<DevTools::Page> pages = DevTools(port_).PagesOf(page);
        if (pages.empty()) return;
        if (const auto png = DevTools(port_).Screenshot(pages.front())) {
            QFile file(QString::fromStdString((screenshots_ / (name + ".png")).string()));
            if (file.open(QIODevice::WriteOnly)) file.write(*png);
        }
    }
    void ScreenshotOfDisplay(const std::string& name) {
        if (!screenshots_.empty())
            display_->Grab().save(
                QString::fromStdString((screenshots_ / (name + ".png")).string()));
    }

    fs::path root_, program_, screenshots_;
    int port_ = 0;
    std::map<std::string, std::string> env_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<ChildProcess> korvana_;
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
    EXPECT_EQ(e2e::RunToEnd({(program_ / "korvana-open").string(), kSha1Link}, env_,
                            Log("korvana-open"), kLong),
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
    WriteLocal("AutoConnect=0\r\nTrayOnClose=1\r\nTrayOnMin=1\r\n");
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
    EXPECT_TRUE(korvana_->Running());

    // A second start hands over to the first, which comes back, and ends.
    EXPECT_EQ(e2e::RunToEnd({(program_ / "Korvana").string()}, env_, Log("second"), kLong), 0);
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
    EXPECT_EQ(korvana_->WaitForExit(kLong), 0);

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
    const pid_t crashed = korvana_->Pid();
    korvana_->Signal(SIGSEGV);
    EXPECT_EQ(korvana_->WaitForExit(kLong), 255);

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
    EXPECT_EQ(e2e::RunToEnd({(program_ / "Korvana").string()}, env_, Log("second"), kLong), 0);
}

}  // namespace
