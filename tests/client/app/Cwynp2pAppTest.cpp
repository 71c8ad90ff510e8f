/*
 * Drives Cwynp2pApp's start-up and shutdown through RecordingApp, which replaces each windowed
 * step with an entry in an ordered list, while a FakeEngine supplies or refuses the engine. Each
 * test writes the GUI and local settings files into the scratch folder, runs InitApplication and
 * then InitInstance through Start, and compares the recorded steps. Together the tests cover the
 * full order of steps, tray mode, the splash decision, a first show taken from a saved frame
 * state, the early exits for a second client, a failed engine and a failed frame, and the settings
 * save done when the document is destroyed.
 */
#include "client/app/Cwynp2pApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/ShowCommand.h"
#include "client/support/FakeEngine.h"
#include "client/support/FakeMainWindow.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "support/TempPlatformRoot.h"

using testing_support::FakeEngine;
using testing_support::FakeMainWindow;

namespace {

// An application whose windowed steps are recorded in order.
class RecordingApp : public Cwynp2pApp {
  public:
    explicit RecordingApp(FakeEngine& engine) : engine_(engine) {}

    std::vector<std::string> steps;
    bool anotherClientRuns = false;
    bool frameFails = false;
    FakeMainWindow frame;

  protected:
    // Returning false here makes InitInstance stop before any other step.
    bool ClaimSingleInstance() override {
        steps.push_back("claim");
        return !anotherClientRuns;
    }
    void StartDdeServer(const std::string& name) override { steps.push_back("dde " + name); }
    Cwynp2pDoc::EngineCreator EngineCreator() const override {
        // The const override still records its step, so it casts away const on the test object.
        auto* self = const_cast<RecordingApp*>(this);
        self->steps.push_back("engine");
        return engine_.Creator();
    }
    IMainWindow* CreateMainFrame() override {
        steps.push_back("frame");
        // Page commands the app sends to its frame are recorded as steps, which lets start-up's
        // own command show up in order.
        frame.onPageCommand = [this](uint32_t id) {
            steps.push_back("command " + std::to_string(id));
        };
        return frameFails ? nullptr : &frame;
    }
    void ShowSplash(const std::string& file, int32_t ms) override {
        // Only the part from "Gui" on is kept, so the step does not depend on the scratch folder's
        // path.
        steps.push_back("splash " + file.substr(file.find("Gui")) + " " + std::to_string(ms));
    }
    void ShowMainWindow(uint32_t show) override { steps.push_back("show " + std::to_string(show)); }
    void RegisterLinkHandlers() override { steps.push_back("links"); }
    void SetMainWindowIcon(const std::string& file) override {
        steps.push_back("icon " + file.substr(file.find("Gui")));
    }
    void SetWorkspaceLogo(int32_t position) override {
        steps.push_back("logo " + std::to_string(position));
    }
    void SetTabLook(bool tabs, bool flat, bool icons) override {
        // The three booleans are recorded as digits, for example "101" for tabs on, flat off,
        // icons on.
        steps.push_back("tabs " + std::to_string(tabs) + std::to_string(flat) +
                        std::to_string(icons));
    }
    void RestorePlacement(uint32_t show) override {
        steps.push_back("placement " + std::to_string(show));
    }
    void InstallCrashHandler() override { steps.push_back("crash handler"); }
    void StopDdeServer() override { steps.push_back("stop dde"); }

  private:
    FakeEngine& engine_;
};

class Cwynp2pAppTest : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        // Settings paths below append Windows-style relative paths to this folder, which ends in a
        // slash.
        folder_ = machine_.Scratch().string() + "/";
        engine_.SetEngineFolder(folder_);
    }
    void WriteGui(const char* section, const char* key, const char* value) {
        platform::WritePrivateProfileString(section, key, value, folder_ + "Gui\\GUISettings.INI");
    }
    void WriteLocal(const char* key, const char* value) {
        platform::WritePrivateProfileString("Local", key, value, folder_ + "Data\\GnuConfigEx.ini");
    }
    // The app is returned even when InitInstance fails, so tests can inspect its steps; started_
    // holds InitInstance's result.
    std::unique_ptr<RecordingApp> Start(const char* commandLine = "") {
        auto app = std::make_unique<RecordingApp>(engine_);
        app->SetProgramFolder(folder_);
        EXPECT_TRUE(app->InitApplication());
        started_ = app->InitInstance(commandLine);
        return app;
    }

    std::string folder_;
    FakeEngine engine_;
    bool started_ = false;
};

TEST_F(Cwynp2pAppTest, StartUpRunsEveryStepInOrder) {
    WriteGui("Program Settings", "Name", "My Client");
    WriteGui("Program Settings", "SplashTime", "3");
    WriteGui("Program Settings", "LogoPosition", "7");
    WriteGui("Tab Settings", "FlatButton", "0");
    const auto app = Start();
    ASSERT_TRUE(started_);
    // The window class is built from Name with the space dropped, while the DDE server keeps the
    // name as written.
    EXPECT_EQ(app->WindowClassName(), "MyClientWYNClass");
    // SplashTime 3 becomes 3000 ms, and FlatButton 0 makes the middle digit of "tabs" 0.
    EXPECT_EQ(app->steps, (std::vector<std::string>{
                              "claim",
                              "dde My Client",
                              "engine",
                              "frame",
                              "splash Gui\\Images\\Splash.bmp 3000",
                              "show 3",
                              "links",
                              "icon Gui\\ApplicationIcon\\application.ico",
                              "logo 1",
                              "tabs 101",
                              "placement 3",
                              "command 32771",
                              "crash handler",
                          }));
    // LogoPosition was written as 7, yet both the logo step and the stored setting hold 1.
    EXPECT_EQ(app->Settings().LogoPosition, 1);
    EXPECT_EQ(app->MainWindow(), &app->frame);
    ASSERT_NE(app->Document(), nullptr);
    EXPECT_FALSE(app->Document()->EngineFailed());
    // ExitInstance hands back the exit code it is given and stops the DDE server as its last step.
    EXPECT_EQ(app->ExitInstance(7), 7);
    EXPECT_EQ(app->steps.back(), "stop dde");
}

TEST_F(Cwynp2pAppTest, TrayModeStartsMinimisedWithoutSplashOrPlacement) {
    // "-tray" is matched without regard to case and anywhere in the line, even as a prefix of a
    // longer word ("x-trayy").
    for (const char* commandLine : {"-tray", "-TRAY", "x -Tray", "x-trayy"}) {
        const auto app = Start(commandLine);
        ASSERT_TRUE(started_);
        EXPECT_TRUE(app->TrayMode()) << commandLine;
        // With no splash step, the show step moves up to index 4: claim, dde, engine, frame, show.
        // Tray mode shows with 2 instead of 3.
        EXPECT_EQ(app->steps[4], "show 2") << commandLine;
        for (const std::string& step : app->steps) {
            EXPECT_EQ(step.find("splash"), std::string::npos) << commandLine;
            EXPECT_EQ(step.find("placement"), std::string::npos) << commandLine;
        }
    }
    EXPECT_FALSE(Cwynp2pApp::CommandLineAsksForTray("-tra y"));
    EXPECT_FALSE(Cwynp2pApp::CommandLineAsksForTray(""));
}

TEST_F(Cwynp2pAppTest, TheSplashNeedsTheLookAndTheUserAndNoTray) {
    struct Case {
        int32_t haveSplash;
        uint8_t showSplash;
        bool tray, shows;
    } cases[] = {{1, 1, false, true},
                 {1, 0, false, false},
                 {0, 1, false, false},
                 {1, 1, true, false},
                 {5, 1, false, true}};
    for (const Case& c : cases) {
        GuiSettings settings;
        settings.HaveSplash = c.haveSplash;
        settings.ShowSplash = c.showSplash;
        EXPECT_EQ(Cwynp2pApp::ShowsSplash(settings, c.tray), c.shows)
            << c.haveSplash << int(c.showSplash) << c.tray;
    }
    // ShowSplash 0 in the local settings removes the splash, so the show step sits at index 4.
    WriteLocal("ShowSplash", "0");
    const auto app = Start();
    EXPECT_EQ(app->steps[4], "show 3");
}

TEST_F(Cwynp2pAppTest, TheFirstShowFollowsTheSavedFrameState) {
    {
        const auto app = Start();
        // The first app stores the frame state in the registry before it is destroyed, and the
        // second start reads it back.
        ASSERT_TRUE(app->WriteProfileString("FrameMain", "State", "normal"));
    }
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::CurrentUser,
                                     "Software\\WYNP2P\\Korvana\\FrameMain", key),
              platform::kRegOk);
    const auto app = Start();
    // A saved normal state turns the first show into 1 instead of the default 3.
    EXPECT_EQ(app->steps[5], "show 1");
    EXPECT_EQ(app->GetProfileString("FrameMain", "Missing", "dflt"), "dflt");
}

TEST_F(Cwynp2pAppTest, ASecondClientEndsBeforeDoingAnything) {
    auto app = std::make_unique<RecordingApp>(engine_);
    app->anotherClientRuns = true;
    app->SetProgramFolder(folder_);
    app->InitApplication();
    EXPECT_FALSE(app->InitInstance(""));
    EXPECT_EQ(app->steps, (std::vector<std::string>{"claim"}));
    // The engine is never created when another client already runs.
    EXPECT_TRUE(engine_.CreatedProgIds().empty());
}

TEST_F(Cwynp2pAppTest, AnEngineThatCannotBeCreatedEndsStartUpBeforeAnyWindow) {
    engine_.FailCreation(platform::E_FAIL);
    std::vector<std::string> boxes;
    // The handler captures each box's text instead of showing it, and the previous handler is put
    // back right after start-up.
    const auto previous =
        platform::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return int{platform::kIdOk};
        });
    const auto app = Start();
    platform::SetMessageBoxHandler(previous);
    EXPECT_FALSE(started_);
    // Start-up stops at the engine step: no frame, splash or window steps follow, and no document
    // remains.
    EXPECT_EQ(app->steps, (std::vector<std::string>{"claim", "dde WYNP2P", "engine"}));
    EXPECT_EQ(app->Document(), nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Could not load GnucDNA"}));
}

TEST_F(Cwynp2pAppTest, AMainWindowThatCannotBeMadeIsReported) {
    std::vector<std::string> boxes;
    const auto previous = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string& caption, unsigned flags) {
            boxes.push_back(caption + ": " + text + " " + std::to_string(flags));
            return int{platform::kIdOk};
        });
    auto app = std::make_unique<RecordingApp>(engine_);
    // CreateMainFrame returns null, which InitInstance must report in a box and then fail.
    app->frameFails = true;
    app->SetProgramFolder(folder_);
    app->InitApplication();
    EXPECT_FALSE(app->InitInstance(""));
    platform::SetMessageBoxHandler(previous);
    EXPECT_EQ(app->steps.back(), "frame");
    // The recorded box shows the caption, the text and the flags the app passed.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error: Could not initialize CMainFrame 16"}));
}

TEST_F(Cwynp2pAppTest, DestroyingTheDocumentSavesTheSettingsFile) {
    const auto app = Start();
    ASSERT_TRUE(started_);
    // Destroying the document clears it and writes the local settings file to disk.
    app->DestroyDocument();
    EXPECT_EQ(app->Document(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(machine_.Scratch() / "Data" / "GnuConfigEx.ini"));
}

}  // namespace
