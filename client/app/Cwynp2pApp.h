#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/app/Cwynp2pDoc.h"
#include "client/app/GuiSettings.h"

class IMainWindow;

// The application object: the one object that lives for the whole process.
// It finds the program folder, reads the look settings, makes sure one client
// runs per desktop session, creates the engine host and the main window,
// decides between a normal start and a start into the notification area,
// and holds what every other part reads through it — the program folder,
// the look settings, the engine host and the main window. The latest one
// constructed is the process's current application until it is destroyed.
//
// Start-up runs in a fixed order; the steps that need windows are virtual
// and done by the windowed application (the base does nothing for them), so
// the order and the decisions are the same whatever shows the windows.
class Cwynp2pApp {
  public:
    Cwynp2pApp();
    virtual ~Cwynp2pApp();
    Cwynp2pApp(const Cwynp2pApp&) = delete;
    Cwynp2pApp& operator=(const Cwynp2pApp&) = delete;

    // The process's application object, or null before there is one.
    static Cwynp2pApp* Current();

    // The program's title, the key of its per-user profile under the Name.
    static constexpr char kProgramTitle[] = "Korvana";

    // The program folder (the running program's, unless one was set), the
    // look settings and the main window class name.
    bool InitApplication();
    // The start-up. False ends the process at once: another client runs
    // (it was asked to show itself), or the engine or the main window could
    // not be made (the user has been told why).
    bool InitInstance(std::string_view commandLine);
    // Stops the DDE server; returns the exit code.
    int ExitInstance(int exitCode);

    // "-tray" anywhere in the command line, in any case.
    static bool CommandLineAsksForTray(std::string_view commandLine);
    // The splash shows when the look and the user both want it and the
    // client does not start into the notification area.
    static bool ShowsSplash(const GuiSettings& settings, bool trayMode);

    // Host path of the program's folder, ending in a separator; every data
    // path of the client is this folder followed by a relative path.
    const std::string& ProgramFolder() const { return m_ProgramFolder; }
    void SetProgramFolder(std::string folder) { m_ProgramFolder = std::move(folder); }

    const GuiSettings& Settings() const { return m_Settings; }
    void SetSettings(GuiSettings settings) { m_Settings = std::move(settings); }

    // Name + "WYNClass" without spaces: the single-instance rendezvous.
    const std::string& WindowClassName() const { return m_WindowClassName; }
    bool TrayMode() const { return m_TrayMode != 0; }

    // Null while the engine host or the main window does not exist (before
    // start-up has made them, after they are gone, and in tests without one).
    Cwynp2pDoc* Document() const { return m_pDoc; }
    void SetDocument(Cwynp2pDoc* doc) { m_pDoc = doc; }
    IMainWindow* MainWindow() const { return m_pMainWnd; }
    void SetMainWindow(IMainWindow* window) { m_pMainWnd = window; }

    // Tears the engine host down (it saves everything and releases the
    // engine). The main window calls it once its page views are gone.
    void DestroyDocument();

    // The per-user profile: HKEY_CURRENT_USER "Software\<Name>\Korvana",
    // a key per section, a string value per entry.
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue) const;
    bool WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value) const;

  protected:
    // The windowed steps, in the order start-up runs them.

    // False when another client holds the rendezvous and was asked to show
    // its window: this process then ends without showing anything.
    virtual bool ClaimSingleInstance() { return true; }
    virtual void StartDdeServer(const std::string& serviceName) { (void)serviceName; }
    // How the engine is made (tests hand in a fake).
    virtual Cwynp2pDoc::EngineCreator EngineCreator() const;
    // Null when the main window cannot be made.
    virtual IMainWindow* CreateMainFrame() { return nullptr; }
    virtual void ShowSplash(const std::string& bitmapFile, int32_t milliseconds) {
        (void)bitmapFile, (void)milliseconds;
    }
    // kShowMinimized, kShowMaximized or kShowNormal (ShowCommand.h).
    virtual void ShowMainWindow(uint32_t showCommand) { (void)showCommand; }
    virtual void RegisterLinkHandlers() {}
    virtual void SetMainWindowIcon(const std::string& iconFile) { (void)iconFile; }
    virtual void SetWorkspaceLogo(int32_t logoPosition) { (void)logoPosition; }
    virtual void SetTabLook(bool tabs, bool flatButtons, bool showIcons) {
        (void)tabs, (void)flatButtons, (void)showIcons;
    }
    // Shows the main window at its saved placement with this show command.
    virtual void RestorePlacement(uint32_t showCommand) { (void)showCommand; }
    virtual void InstallCrashHandler() {}
    virtual void StopDdeServer() {}

  private:
    std::string m_ProgramFolder;
    GuiSettings m_Settings;
    std::string m_WindowClassName = "WYNP2PClass";
    uint8_t m_TrayMode = 0;
    std::string m_ProfileKey;
    std::unique_ptr<Cwynp2pDoc> m_pOwnedDoc;
    Cwynp2pDoc* m_pDoc = nullptr;
    IMainWindow* m_pMainWnd = nullptr;
};
