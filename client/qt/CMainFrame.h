#pragma once

#include <QList>
#include <QMainWindow>

#include <cstdint>
#include <memory>

#include "client/app/IMainWindow.h"
#include "client/frame/InTrayState.h"
#include "client/pages/CHtmlView.h"

class CChildFrame;
class CMainToolBar;
class CMyStatusBar;
class CSystemTray;
class CViewManager;
class CWorkspace;
class Cwynp2pApp;
class Cwynp2pDoc;
class PageWindow;

namespace platform {
class QtBrowserControl;
}

// The main window: the toolbar, the tab bar, the workspace holding one frame
// per open page, the status bar and the notification-area icon. It shows
// pages (bringing an open one forward, opening search pages anew each
// time), decides what closing and minimising do (the notification area or
// not), starts downloads for links that reach the client, and tells the
// pages whether it is active, so that they refresh only then.
//
// A real close destroys the pages and then the engine host, which saves
// everything, and ends the message loop.
class CMainFrame : public QMainWindow, public IMainWindow {
    Q_OBJECT
  public:
    CMainFrame(Cwynp2pApp& app, Cwynp2pDoc& doc);
    ~CMainFrame() override;

    // IMainWindow.
    void OnPageCommand(uint32_t commandId) override;
    bool IsActive() const override;
    bool PostLinkMessage(std::unique_ptr<LinkRecord> record) override;
    void* WindowHandle() const override;

    // Every command: pages, tray (restore, exit) and window commands.
    void OnCommand(uint32_t commandId);

    // Shows the window with a show command (ShowCommand.h), or at the
    // placement saved in the profile ("Settings", "TVWindowPos").
    void ShowWith(uint32_t showCommand);
    void ShowWithPlacement(uint32_t showCommand);
    // A later start asked for the window: restored, maximised, in front.
    void BringForward();

    void SetLogoPosition(int32_t logoPosition);
    void SetTabLook(bool tabs, bool flatButtons, bool showIcons);

    bool InTray() const { return m_InTray.InTray(); }
    // The open pages in the order of their tabs, and the one in front.
    QList<CChildFrame*> Frames() const;
    CChildFrame* ActiveFrame() const;
    CViewManager* ViewManager() const { return m_ViewManager; }
    CWorkspace* Workspace() const { return m_Workspace; }
    CMainToolBar* ToolBar() const { return m_ToolBar; }
    CMyStatusBar* StatusBar() const { return m_StatusBar; }
    CSystemTray* Tray() const { return m_Tray; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void customEvent(QEvent* event) override;

  private:
    CChildFrame* CreateFrame(PageKind kind);
    CChildFrame* FrameOfView(const PageWindow* view) const;
    void Activate(CChildFrame* frame);
    // The page `step` tabs away from the front one, wrapping around.
    void ActivateNeighbour(int step);
    void UpdateTabs();
    void OnLinkMessage(std::unique_ptr<LinkRecord> record);
    void Restore();
    void Minimise();
    void SavePlacement();
    void DestroyPages();

    Cwynp2pApp& m_App;
    Cwynp2pDoc* m_pDoc;
    CMainToolBar* m_ToolBar = nullptr;
    CMyStatusBar* m_StatusBar = nullptr;
    CWorkspace* m_Workspace = nullptr;
    CViewManager* m_ViewManager = nullptr;
    CSystemTray* m_Tray = nullptr;
    platform::QtBrowserControl* m_HiddenBrowser = nullptr;
    InTrayState m_InTray;
    uint8_t m_Focus = 1;
    bool m_ExitRequested = false;
    bool m_OwnMinimise = false;
    bool m_Closed = false;
};
