#pragma once

#include <QObject>

#include <memory>

#include "client/app/Cwynp2pApp.h"
#include "client/app/ILinkRegistration.h"

class CDdeServer;
class QFileSystemWatcher;
class CMainFrame;
class InstanceRendezvous;
class QSocketNotifier;

// The application object of the windowed client: the start-up steps that
// need windows and the desktop (the single-instance rendezvous, the DDE
// server, the main window, splash, tray, link handler registration, crash
// restart).
class CWindowedApp : public QObject, public Cwynp2pApp, public ILinkRegistration {
    Q_OBJECT
  public:
    CWindowedApp();
    ~CWindowedApp() override;

    CMainFrame* Frame() const { return m_pFrame.get(); }
    // This start found another client running and handed over to it.
    bool HandedOver() const { return m_HandedOver; }

    // From now on a termination request from the session (SIGTERM, SIGINT,
    // SIGHUP) closes the main window as its Exit command does.
    void CloseOnTerminationSignals();

    // Writes or removes the link schemes' registry entries and their
    // desktop entry as the live preferences say, and brings the autostart
    // entry in step with the start-with-Windows value. Start-up and the
    // preferences page run it.
    void RegisterLinkHandlers() override;

  protected:
    bool ClaimSingleInstance() override;
    void StartDdeServer(const std::string& serviceName) override;
    IMainWindow* CreateMainFrame() override;
    void ShowSplash(const std::string& bitmapFile, int32_t milliseconds) override;
    void ShowMainWindow(uint32_t showCommand) override;
    void SetMainWindowIcon(const std::string& iconFile) override;
    void SetWorkspaceLogo(int32_t logoPosition) override;
    void SetTabLook(bool tabs, bool flatButtons, bool showIcons) override;
    void RestorePlacement(uint32_t showCommand) override;
    void InstallCrashHandler() override;
    void StopDdeServer() override;

  private:
    void SyncAutostart();

    std::unique_ptr<InstanceRendezvous> m_pRendezvous;
    std::unique_ptr<CDdeServer> m_pDdeServer;
    QSocketNotifier* m_pSignals = nullptr;
    QFileSystemWatcher* m_pRegistryWatcher = nullptr;
    bool m_HandedOver = false;
    // Last, so the main window and its pages go first.
    std::unique_ptr<CMainFrame> m_pFrame;
};
