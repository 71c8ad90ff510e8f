/*
 * Drives the real windowed start-up against a fake engine. Scratch runtime, data and config
 * folders are set through environment variables, so no desktop files outside the scratch area are
 * written. Each test calls Start, which turns off the splash and applies its setting changes
 * before InitInstance. The test then sends page commands, menu commands, links or close requests,
 * and checks the pages, tabs, tray state and files the client writes. Deferred work is awaited
 * with RunUntil, and TearDown ends the instance after every test.
 */
#include "client/qt/CMainFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ClientQtTest.h"
#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/frame/LinkSubmit.h"
#include "client/frame/PageCommands.h"
#include "client/qt/CChildFrame.h"
#include "client/qt/CViewManager.h"
#include "client/qt/CWindowedApp.h"
#include "client/support/FakeEngine.h"
#include "client/support/FakeShell.h"
#include "client/support/UiWork.h"
#include "platform/ScopedRuntimeFolder.h"
#include "support/TempPlatformRoot.h"

using client_qt_test::RunUntil;
using testing::Contains;
using testing_support::FakeEngine;

namespace {

// A magnet link carrying a sha1 hash and a plus-encoded display name. It is used to check the
// download call the engine receives.
constexpr char kSha1Link[] =
    "magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=Some+File.mp3";

// The windowed application with a fake engine and no crash restart.
class TestApp : public CWindowedApp {
  public:
    // Holds the engine by reference. The fixture declares engine_ before app_, so the engine is
    // built first and destroyed last.
    explicit TestApp(FakeEngine& engine) : engine_(engine) {}

  protected:
    // Gives the document the fake engine's creator in place of a real engine.
    Cwynp2pDoc::EngineCreator EngineCreator() const override { return engine_.Creator(); }
    // Left empty so that no test installs the crash-restart handler.
    void InstallCrashHandler() override {}

  private:
    FakeEngine& engine_;
};

// Sets an environment variable for the life of the object.
class ScopedVariable {
  public:
    // Keeps any earlier value, so the destructor can restore it, or unset the variable when there
    // was none.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; string literals are passed
    // here.
    const char* name_;
    std::optional<std::string> previous_;
};

class CMainFrameTest : public testing_support::PlatformTest {
  protected:
    // The engine folder has to exist and be known to the fake engine before InitApplication runs.
    void SetUp() override {
        engineFolder_ = machine_.Scratch() / "engine";
        std::filesystem::create_directories(engineFolder_);
        engine_.SetEngineFolder(engineFolder_.string() + "/");
        app_.SetProgramFolder(client_qt_test::ClientFolder());
        ASSERT_TRUE(app_.InitApplication());
    }
    void TearDown() override { app_.ExitInstance(0); }

    // Start-up as the program runs it, with the look settings as changed.
    CMainFrame& Start(const std::function<void(GuiSettings&)>& change = {}) {
        // Starts from the application's current settings, so only the fields the lambda touches
        // differ. The splash is turned off so that start-up shows no splash window.
        GuiSettings settings = app_.Settings();
        settings.HaveSplash = 0;
        if (change) change(settings);
        app_.SetSettings(settings);
        EXPECT_TRUE(app_.InitInstance(""));
        return *app_.Frame();
    }

    static int Count(const CMainFrame& frame, PageKind kind) {
        int count = 0;
        // Adds each comparison as 0 or 1.
        for (CChildFrame* page : frame.Frames()) count += page->Kind() == kind;
        return count;
    }
    static bool InFront(const CMainFrame& frame, PageKind kind) {
        return frame.ActiveFrame() && frame.ActiveFrame()->Kind() == kind;
    }

    // Built after the base fixture's machine_ and before the engine and app. Members are destroyed
    // in reverse order, so the variables are restored only after the app is gone.
    ScopedRuntimeFolder runtime_{machine_.Scratch() / "runtime"};
    ScopedVariable data_{"XDG_DATA_HOME", (machine_.Scratch() / "data").string()};
    ScopedVariable config_{"XDG_CONFIG_HOME", (machine_.Scratch() / "config").string()};
    std::filesystem::path engineFolder_;
    FakeEngine engine_;
    TestApp app_{engine_};
};

TEST_F(CMainFrameTest, StartUpShowsTheHomePageWhichOnlyMinimisesWhenClosed) {
    CMainFrame& frame = Start();
    ASSERT_EQ(frame.Frames().size(), 1);
    CChildFrame* home = frame.Frames()[0];
    EXPECT_EQ(home->Kind(), PageKind::Home);
    EXPECT_EQ(home->windowTitle(), "Home");
    EXPECT_EQ(frame.windowTitle(), "Korvana");
    // The page loads and its script is known to the view.
    EXPECT_TRUE(RunUntil([&] { return home->View()->PageScript().HasScript(); }));
    EXPECT_EQ(frame.ViewManager()->Tabs()->tabText(0), "Home");

    // Closing the home page leaves it in place, minimised. The resize then shows a minimum
    // main-window size of 320 by 240.
    home->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(frame.Frames().size(), 1);
    EXPECT_TRUE(home->isMinimized());

    frame.resize(100, 100);
    EXPECT_GE(frame.width(), 320);
    EXPECT_GE(frame.height(), 240);
}

// Each search command adds a page, while the other commands reuse an existing page and bring it
// forward. The five tabs are home, two searches, transfers and shared.
TEST_F(CMainFrameTest, SearchOpensANewPageEachTimeOtherPagesOnce) {
    CMainFrame& frame = Start();
    frame.OnPageCommand(kCommandSearch);
    frame.OnPageCommand(kCommandSearch);
    frame.OnPageCommand(kCommandTransfers);
    frame.OnPageCommand(kCommandShared);
    frame.OnPageCommand(kCommandTransfers);
    EXPECT_EQ(Count(frame, PageKind::Search), 2);
    EXPECT_EQ(Count(frame, PageKind::Transfers), 1);
    EXPECT_TRUE(InFront(frame, PageKind::Transfers));
    EXPECT_EQ(frame.ViewManager()->Tabs()->count(), 5);

    // Closing the page in front brings its neighbour forward.
    frame.OnCommand(kCommandCloseTab);
    // Closing is deferred, so the test waits for the page to go before checking the count.
    EXPECT_TRUE(RunUntil([&] { return Count(frame, PageKind::Transfers) == 0; }));
    EXPECT_TRUE(RunUntil([&] { return frame.ActiveFrame() != nullptr; }));
    EXPECT_EQ(frame.ViewManager()->Tabs()->count(), 4);
}

TEST_F(CMainFrameTest, LongPageTitlesAreCutOnTheirTabs) {
    // "Search the two netwo" is the first 20 characters of the tooltip, and "..." is added after
    // them. The search tab is drawn in blue, the home tab in dark grey.
    CMainFrame& frame = Start([](GuiSettings& s) { s.SearchTooltip = "Search the two networks"; });
    frame.OnPageCommand(kCommandSearch);
    const QTabBar* tabs = frame.ViewManager()->Tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Search the two netwo...");
    EXPECT_EQ(tabs->tabToolTip(1), "Search the two netwo...");
    EXPECT_EQ(tabs->tabTextColor(1), QColor(0, 0, 255));
    EXPECT_EQ(tabs->tabTextColor(0), QColor(50, 50, 50));
}

// The first close is refused and hides to the tray. The second close ends the client: the document
// and main window are gone and the engine's config file has been written.
TEST_F(CMainFrameTest, WithTrayOnCloseTheFirstCloseMinimisesAndTheSecondEndsTheClient) {
    CMainFrame& frame = Start();
    app_.Document()->LocalSettings()->TrayOnClose = 1;
    app_.Document()->LocalSettings()->TrayOnMin = 0;

    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isMinimized());
    EXPECT_TRUE(frame.InTray());
    EXPECT_FALSE(frame.IsActive());
    ASSERT_NE(app_.Document(), nullptr);

    EXPECT_TRUE(frame.close());
    EXPECT_EQ(app_.Document(), nullptr);
    EXPECT_EQ(app_.MainWindow(), nullptr);
    EXPECT_TRUE(frame.Frames().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(engineFolder_ / "Data" / "GnuConfigEx.ini"));
}

TEST_F(CMainFrameTest, TheExitCommandClosesWhateverTrayOnCloseSays) {
    CMainFrame& frame = Start();
    app_.Document()->LocalSettings()->TrayOnClose = 1;
    // Unlike close, the exit command ends the client even while TrayOnClose is set.
    frame.OnCommand(kCommandExit);
    EXPECT_EQ(app_.Document(), nullptr);
}

TEST_F(CMainFrameTest, RestoreClearsTheInTrayFlag) {
    CMainFrame& frame = Start();
    app_.Document()->LocalSettings()->TrayOnClose = 1;
    EXPECT_FALSE(frame.close());
    // Restoring clears the in-tray flag, so the next close minimises again instead of ending.
    frame.OnCommand(kCommandRestore);
    EXPECT_FALSE(frame.InTray());
    EXPECT_FALSE(frame.isMinimized());
    // So the next close minimises again.
    EXPECT_FALSE(frame.close());
    ASSERT_NE(app_.Document(), nullptr);
}

TEST_F(CMainFrameTest, ALinkWithASha1StartsADownloadAndShowsTheTransfersPage) {
    CMainFrame& frame = Start();
    engine_.ClearLog();
    // The transfers page comes forward only after deferred work, hence the wait. The engine log
    // shows the download with the decoded name and the hash.
    EXPECT_TRUE(SubmitLink(kSha1Link));
    EXPECT_TRUE(RunUntil([&] { return InFront(frame, PageKind::Transfers); }));
    EXPECT_THAT(
        engine_.LogLines("download"),
        Contains("download 37(\"Some File.mp3\", 0, 0, \"VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5\")"));

    // A link without a hash changes nothing.
    frame.OnPageCommand(kCommandHome);
    EXPECT_TRUE(SubmitLink("magnet:?dn=Only+A+Name"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(InFront(frame, PageKind::Home));
}

// With HelpInTab off, no help page opens and the fake shell records one "open". With HelpFile
// empty, the path opened is the client folder.
TEST_F(CMainFrameTest, HelpOutsideATabOpensTheHelpFileWithTheShell) {
    testing_support::FakeShell shell;
    CMainFrame& frame = Start([](GuiSettings& s) {
        s.HelpInTab = 0;
        s.HelpFile = "";
    });
    frame.OnPageCommand(kCommandHelp);
    EXPECT_EQ(Count(frame, PageKind::Help), 0);
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0].verb, "open");
    EXPECT_EQ(shell.opened[0].path, client_qt_test::ClientFolder());
}

// Preference commands reach the client as navigations to scheme addresses. Turning magnet links
// off removes that scheme from MimeType. Turning gnutella off as well deletes the links entry. The
// autostart entry carries a "-tray" argument and is written and removed after deferred work.
TEST_F(CMainFrameTest, ThePreferencesPageKeepsTheDesktopEntriesInStep) {
    const std::filesystem::path links =
        machine_.Scratch() / "data/applications/korvana-links.desktop";
    const std::filesystem::path autostart = machine_.Scratch() / "config/autostart/korvana.desktop";
    const auto mimeTypes = [&] {
        const std::string entry = testing_support::ReadFile(links);
        return entry.substr(entry.find("MimeType="));
    };
    CMainFrame& frame = Start();
    // Start-up registered all three schemes (the preferences' defaults).
    EXPECT_EQ(
        mimeTypes(),
        "MimeType=x-scheme-handler/magnet;x-scheme-handler/gnutella;x-scheme-handler/gnet;\n");
    EXPECT_FALSE(std::filesystem::exists(autostart));

    frame.OnPageCommand(kCommandPreferences);
    CHtmlView* preferences = frame.ActiveFrame()->View();
    const auto command = [&](const std::string& address) {
        bool cancel = false;
        preferences->OnBeforeNavigate(address, cancel);
        // The cancel flag shows the view handled the address as a command instead of loading it.
        EXPECT_TRUE(cancel) << address;
    };
    command("wyn:|SEPERATOR|SaveOpenMagnetLinks|SEPERATOR|0");
    EXPECT_EQ(mimeTypes(), "MimeType=x-scheme-handler/gnutella;x-scheme-handler/gnet;\n");
    command("wyn:|SEPERATOR|SaveOpenGnutellaLinks|SEPERATOR|0");
    EXPECT_FALSE(std::filesystem::exists(links));

    command("wyn:|SEPERATOR|SaveStartAtStatrup|SEPERATOR|1");
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(autostart); }));
    const std::string entry = testing_support::ReadFile(autostart);
    EXPECT_NE(entry.find("\" \"-tray\"\n"), std::string::npos) << entry;
    command("wyn:|SEPERATOR|SaveStartAtStatrup|SEPERATOR|0");
    EXPECT_TRUE(RunUntil([&] { return !std::filesystem::exists(autostart); }));
}

}  // namespace
