/*
 * Starts and stops the application. InitApplication reads the GUI settings from the program
 * folder. InitInstance then claims the single instance, builds the document and its engine,
 * creates and shows the main frame, and opens the home page. m_pDoc mirrors m_pOwnedDoc, so
 * DestroyDocument can clear the pointer before the document goes away. Profile strings live in the
 * current user's registry under Software, the profile key, the program title and the section.
 */
#include "client/app/Cwynp2pApp.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <ctime>

#include "client/app/IMainWindow.h"
#include "client/app/ShowCommand.h"
#include "platform/Format.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace {

// Holds the most recently constructed app; only that same app's destructor clears it.
Cwynp2pApp* g_currentApp = nullptr;

// On a machine that says it has several processors the user-interface thread
// keeps to the first one, as it always has. The result does not matter.
void PinUserInterfaceThread() {
    const char* processors = std::getenv("NUMBER_OF_PROCESSORS");
    // When the variable is unset or reports one processor, affinity is left alone; "4" pins this
    // thread to processor 0.
    if (!processors || platform::ParseDecimalPrefix(processors) <= 1) return;
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    pthread_setaffinity_np(pthread_self(), sizeof first, &first);
}

}  // namespace

Cwynp2pApp::Cwynp2pApp() {
    g_currentApp = this;
}

Cwynp2pApp::~Cwynp2pApp() {
    DestroyDocument();
    if (g_currentApp == this) g_currentApp = nullptr;
}

Cwynp2pApp* Cwynp2pApp::Current() {
    return g_currentApp;
}

bool Cwynp2pApp::InitApplication() {
    if (m_ProgramFolder.empty()) m_ProgramFolder = platform::ProgramFolder();
    m_Settings = GuiSettings::Read(m_ProgramFolder);
    m_WindowClassName = GuiSettings::WindowClassName(m_Settings.Name);
    return true;
}

bool Cwynp2pApp::InitInstance(std::string_view commandLine) {
    // A second instance returns false before anything else is started.
    if (!ClaimSingleInstance()) return false;
    PinUserInterfaceThread();
    StartDdeServer(m_Settings.Name);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_TrayMode = CommandLineAsksForTray(commandLine) ? 1 : 0;

    m_pOwnedDoc = std::make_unique<Cwynp2pDoc>(this, EngineCreator());
    m_pDoc = m_pOwnedDoc.get();
    // A failed engine drops the document and fails start-up.
    if (m_pOwnedDoc->EngineFailed()) {
        DestroyDocument();
        return false;
    }
    // While m_ProfileKey is empty, GetProfileString returns the default and WriteProfileString
    // fails.
    m_ProfileKey = m_Settings.Name;

    IMainWindow* frame = CreateMainFrame();
    if (!frame) {
        platform::MessageBox("Could not initialize CMainFrame", "Error", platform::kMbIconError);
        return false;
    }
    m_pMainWnd = frame;

    if (ShowsSplash(m_Settings, TrayMode()))
        ShowSplash(m_ProgramFolder + "Gui\\Images\\Splash.bmp", m_Settings.SplashTime);
    if (TrayMode())
        ShowMainWindow(kShowMinimized);
    else
        ShowMainWindow(GetProfileString("FrameMain", "State", "maximized") == "maximized"
                           ? kShowMaximized
                           : kShowNormal);
    RegisterLinkHandlers();
    SetMainWindowIcon(m_ProgramFolder + "Gui\\ApplicationIcon\\application.ico");
    // The logo position is normalised in the settings before it is applied.
    m_Settings.LogoPosition = GuiSettings::EffectiveLogoPosition(m_Settings.LogoPosition);
    SetWorkspaceLogo(m_Settings.LogoPosition);
    SetTabLook(m_Settings.IsTab != 0, m_Settings.FlatButton != 0, m_Settings.ShowIcons != 0);
    // Tray mode skips restoring the placement, so the window stays minimized.
    if (!TrayMode()) RestorePlacement(kShowMaximized);
    frame->OnPageCommand(kCommandHome);
    InstallCrashHandler();
    return true;
}

int Cwynp2pApp::ExitInstance(int exitCode) {
    StopDdeServer();
    return exitCode;
}

bool Cwynp2pApp::CommandLineAsksForTray(std::string_view commandLine) {
    // The match is a case-insensitive substring, so "-TRAY" and "--tray-now" match too.
    return platform::ToLowerAscii(commandLine).find("-tray") != std::string::npos;
}

bool Cwynp2pApp::ShowsSplash(const GuiSettings& settings, bool trayMode) {
    return settings.HaveSplash != 0 && settings.ShowSplash != 0 && !trayMode;
}

void Cwynp2pApp::DestroyDocument() {
    // m_pDoc is cleared only when it points at the owned document.
    if (m_pDoc == m_pOwnedDoc.get()) m_pDoc = nullptr;
    m_pOwnedDoc.reset();
}

Cwynp2pDoc::EngineCreator Cwynp2pApp::EngineCreator() const {
    return Cwynp2pDoc::DefaultEngineCreator();
}

std::string Cwynp2pApp::GetProfileString(std::string_view section, std::string_view entry,
                                         std::string_view defaultValue) const {
    const std::string key =
        "Software\\" + m_ProfileKey + "\\" + kProgramTitle + "\\" + std::string(section);
    platform::RegKey open;
    std::string value;
    // An empty profile key, a key that fails to open or a failed query each returns the default.
    if (m_ProfileKey.empty() ||
        platform::RegKey::Open(platform::RegRoot::CurrentUser, key, open) != platform::kRegOk ||
        open.QueryString(entry, value) != platform::kRegOk)
        return std::string(defaultValue);
    return value;
}

bool Cwynp2pApp::WriteProfileString(std::string_view section, std::string_view entry,
                                    std::string_view value) const {
    if (m_ProfileKey.empty()) return false;
    const std::string key =
        "Software\\" + m_ProfileKey + "\\" + kProgramTitle + "\\" + std::string(section);
    platform::RegKey open;
    // Create opens the key or creates it, so a first write succeeds on a clean profile.
    return platform::RegKey::Create(platform::RegRoot::CurrentUser, key, open) ==
               platform::kRegOk &&
           open.SetString(entry, value) == platform::kRegOk;
}
