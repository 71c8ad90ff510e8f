/*
 * The main window holds the toolbar, the status bar, the workspace of page frames and the tab bar,
 * whose order is the order of Frames(). Commands from the toolbar, tab bar and tray, and link
 * messages, all lead to OnCommand or OnPageCommand, which bring an open page forward or create a
 * new frame. Activate shows the front frame and hides every other one. Closing either minimises
 * the window or runs the teardown: the placement is saved, the pages and the document are
 * destroyed, and the application quits. m_Closed and a null m_pDoc make any later callback return
 * early.
 */
#include "client/qt/CMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/app/ShowCommand.h"
#include "client/frame/LinkHandler.h"
#include "client/frame/PageCommands.h"
#include "client/frame/WindowPlacement.h"
#include "client/frame/WorkspaceLook.h"
#include "client/qt/CFrameHelp.h"
#include "client/qt/CFrameHome.h"
#include "client/qt/CFramePrefs.h"
#include "client/qt/CFrameSearch.h"
#include "client/qt/CFrameShare.h"
#include "client/qt/CMainToolBar.h"
#include "client/qt/CMyStatusBar.h"
#include "client/qt/CSystemTray.h"
#include "client/qt/CTransfersFrame.h"
#include "client/qt/CViewManager.h"
#include "client/qt/CWorkspace.h"
#include "client/qt/X11Desktop.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/qt/QtBrowserControl.h"
#include "platform/qt/WindowMessage.h"

namespace {

// Also the smallest stored rectangle that ShowWithPlacement will apply.
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;

// Paths are built with backslash separators and go through platform::ToHostPath before Qt gets
// them.
QString HostFile(const std::string& path) {
    return QString::fromStdString(platform::ToHostPath(path).string());
}

// A look setting beyond the ones every part reads.
std::string ExtraSetting(const Cwynp2pApp& app, const char* key) {
    // The default is empty text, so a missing key gives "" and callers treat that as not set.
    return platform::GetPrivateProfileString("Program Settings", key, "", 1000,
                                             app.ProgramFolder() + "GUI\\GUISettings.INI");
}

}  // namespace

CMainFrame::CMainFrame(Cwynp2pApp& app, Cwynp2pDoc& doc) : m_App(app), m_pDoc(&doc) {
    const GuiSettings& settings = app.Settings();
    const std::string& folder = app.ProgramFolder();
    setObjectName(QString::fromStdString(app.WindowClassName()));
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // With ShowToolbar at 0, m_ToolBar stays null, which is why it is checked before the toolbar
    // break.
    if (settings.ShowToolbar != 0) {
        m_ToolBar = new CMainToolBar(settings, folder, this);
        addToolBar(Qt::TopToolBarArea, m_ToolBar);
        connect(m_ToolBar, &CMainToolBar::PageCommand, this, &CMainFrame::OnPageCommand);
    }
    m_StatusBar = new CMyStatusBar(this);
    setStatusBar(m_StatusBar);

    m_Workspace = new CWorkspace(
        ParseBackgroundColor(settings.BackgroundColor),
        HostFile(folder + "GUI\\Images\\BackGroundLogo.bmp"),
        QString::fromStdString(CreditLine(Cwynp2pApp::kProgramTitle, doc.ClientVersion(),
                                          ExtraSetting(app, "WebSite"))),
        this);
    setCentralWidget(m_Workspace);
    m_ViewManager = new CViewManager(folder, this);
    // Puts the tab bar on a row of its own when both bars sit at the top.
    if (m_ToolBar) addToolBarBreak(Qt::TopToolBarArea);
    // A nonzero Align moves the tab bar to the bottom, and the tab bar is told so as well.
    const bool bottom = settings.Align != 0;
    addToolBar(bottom ? Qt::BottomToolBarArea : Qt::TopToolBarArea, m_ViewManager);
    m_ViewManager->SetAtBottom(bottom);
    connect(m_ViewManager, &CViewManager::FrameChosen, this, &CMainFrame::Activate);
    connect(m_ViewManager, &CViewManager::Command, this, &CMainFrame::OnCommand);
    // The tabs are redrawn whenever the workspace's active frame changes.
    connect(m_Workspace, &QMdiArea::subWindowActivated, this, [this] { UpdateTabs(); });

    const QIcon icon(HostFile(folder + "Gui\\ApplicationIcon\\application.ico"));
    m_Tray = new CSystemTray(this, QString::fromStdString(settings.Name), icon, this);
    setWindowTitle(QString::fromStdString(settings.Title));

    // A page loaded out of sight at start-up, when the look names one.
    const std::string hiddenPage = ExtraSetting(app, "HiddenPage");
    // The hidden browser gets zero size and is never placed in a layout, so its page loads without
    // being seen.
    if (!hiddenPage.empty()) {
        m_HiddenBrowser = new platform::QtBrowserControl(this);
        m_HiddenBrowser->setGeometry(0, 0, 0, 0);
        m_HiddenBrowser->Navigate(hiddenPage);
    }
}

CMainFrame::~CMainFrame() {
    DestroyPages();
}

void CMainFrame::OnPageCommand(uint32_t commandId) {
    // After teardown, or with no document, page commands are dropped.
    if (m_Closed || !m_pDoc) return;
    // When HelpFileToOpen names a file, the shell opens it and no help page is made; otherwise the
    // help page opens like any other page.
    if (commandId == kCommandHelp) {
        if (const auto file = HelpFileToOpen(m_App.Settings(), m_App.ProgramFolder())) {
            platform::ShellExecute("open", *file);
            return;
        }
    }
    const PageCommand* command = FindPageCommand(commandId);
    if (!command) return;
    // For a command with a slot, the page window the document holds for that slot is looked up,
    // and its frame, if open, is brought forward instead of a second one being made.
    if (command->slot) {
        if (CChildFrame* open = FrameOfView(m_pDoc->GetPageWindow(*command->slot))) {
            Activate(open);
            return;
        }
    }
    CChildFrame* frame = CreateFrame(command->kind);
    m_Workspace->addSubWindow(frame);
    m_ViewManager->AddFrame(frame);
    // By the time "destroyed" arrives the frame is only a QWidget any more:
    // compare the pointer we kept, never cast the dying object.
    connect(frame, &QObject::destroyed, this, [this, frame](QObject*) {
        // The index is read before the tab is removed. Closing tab 2 of 4 later brings the
        // remaining frame at index 1 forward; closing tab 0 clamps to 0.
        const int index = m_ViewManager->IndexOf(frame);
        m_ViewManager->RemoveFrame(frame);
        // The page beside the closed one comes to the front.
        QTimer::singleShot(0, this, [this, index] {
            if (m_Closed) return;
            const QList<CChildFrame*> frames = Frames();
            if (!ActiveFrame() && !frames.isEmpty())
                Activate(frames[std::clamp<qsizetype>(index - 1, 0, frames.size() - 1)]);
            UpdateTabs();
        });
    });
    connect(frame, &CChildFrame::TitleChanged, this, [this] { UpdateTabs(); });
    // Shown before InitialUpdate, since the view's first update is meant to run once its frame is
    // shown.
    frame->showMaximized();
    frame->InitialUpdate();
    if (command->kind == PageKind::Home) frame->setWindowTitle(QStringLiteral("Home"));
    Activate(frame);
}

CChildFrame* CMainFrame::CreateFrame(PageKind kind) {
    switch (kind) {
        case PageKind::Home:
            return new CFrameHome(*m_pDoc);
        case PageKind::Search:
            return new CFrameSearch(*m_pDoc);
        case PageKind::Transfers:
            return new CTransfersFrame(*m_pDoc);
        case PageKind::Shared:
            return new CFrameShare(*m_pDoc);
        case PageKind::Preferences:
            return new CFramePrefs(*m_pDoc);
        case PageKind::Help:
            return new CFrameHelp(*m_pDoc);
    }
    return nullptr;
}

// A null view matches no frame; otherwise each frame's view pointer is compared.
CChildFrame* CMainFrame::FrameOfView(const PageWindow* view) const {
    if (!view) return nullptr;
    for (CChildFrame* frame : Frames())
        if (frame->View() == view) return frame;
    return nullptr;
}

// Frames come in tab bar order. A tab for which FrameAt gives null is skipped.
QList<CChildFrame*> CMainFrame::Frames() const {
    QList<CChildFrame*> frames;
    for (int i = 0; i < m_ViewManager->Tabs()->count(); ++i)
        if (CChildFrame* frame = m_ViewManager->FrameAt(i)) frames.push_back(frame);
    return frames;
}

CChildFrame* CMainFrame::ActiveFrame() const {
    return qobject_cast<CChildFrame*>(m_Workspace->activeSubWindow());
}

void CMainFrame::Activate(CChildFrame* frame) {
    if (!frame) return;
    frame->showMaximized();
    m_Workspace->setActiveSubWindow(frame);
    frame->raise();
    // Pages behind the front one are hidden: they cannot be seen anyway, and
    // a hidden page does not render.
    for (CChildFrame* other : Frames())
        if (other != frame && other->isVisible()) other->hide();
    UpdateTabs();
}

void CMainFrame::ActivateNeighbour(int step) {
    const QList<CChildFrame*> frames = Frames();
    if (frames.isEmpty()) return;
    const qsizetype at = frames.indexOf(ActiveFrame());
    const qsizetype count = frames.size();
    // Wraps around the tab order. With 3 frames, the active one at 0 and a step of -1, (0 - 1 + 3)
    // % 3 = 2, the last frame. With no active frame, the index counts as 0.
    Activate(frames[((at < 0 ? 0 : at) + step + count) % count]);
}

void CMainFrame::UpdateTabs() {
    if (!m_Closed) m_ViewManager->Update(ActiveFrame());
}

bool CMainFrame::IsActive() const {
    // m_Focus follows activation changes in changeEvent.
    return !isMinimized() && !isHidden() && m_Focus != 0;
}

bool CMainFrame::PostLinkMessage(std::unique_ptr<LinkRecord> record) {
    // The record goes onto this window's event queue and comes back through customEvent to
    // OnLinkMessage.
    return platform::PostWindowMessage(this, kLinkMessage, std::move(record));
}

void* CMainFrame::WindowHandle() const {
    return const_cast<CMainFrame*>(this);
}

void CMainFrame::OnCommand(uint32_t commandId) {
    switch (commandId) {
        case kCommandRestore:
            Restore();
            return;
        case kCommandExit:
            // Marks the close as an exit, so closeEvent skips its minimise-instead choice.
            m_ExitRequested = true;
            close();
            return;
        case kCommandToggleTabBar:
            m_ViewManager->setVisible(!m_ViewManager->isVisible());
            return;
        case kCommandNextWindow:
            ActivateNeighbour(1);
            return;
        case kCommandPreviousWindow:
            ActivateNeighbour(-1);
            return;
        case kCommandCloseTab:
            if (CChildFrame* frame = ActiveFrame()) frame->close();
            return;
        case kCommandCloseAll:
            // The home page only minimises.
            for (CChildFrame* frame : Frames()) frame->close();
            return;
        default:
            // Any other id is taken as a page command.
            OnPageCommand(commandId);
    }
}

void CMainFrame::Restore() {
    // The minimised flag is cleared first, so show() brings back a normal window; the tray state
    // is then told about the restore.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    m_InTray.OnRestore();
    raise();
    activateWindow();
}

void CMainFrame::BringForward() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Unlike Restore, this always shows the window maximised.
    ShowWith(kShowMaximized);
    raise();
    activateWindow();
}

void CMainFrame::ShowWith(uint32_t showCommand) {
    switch (showCommand) {
        case kShowMaximized:
            showMaximized();
            // Without a window manager nobody maximises: fill the screen.
            if (!WindowManagerRuns() && screen()) setGeometry(screen()->availableGeometry());
            break;
        case kShowMinimized:
            Minimise();
            break;
        default:
            showNormal();
    }
}

void CMainFrame::Minimise() {
    // Lets changeEvent tell this minimise apart from one replayed by the display when no window
    // manager runs.
    m_OwnMinimise = true;
    showMinimized();
}

void CMainFrame::ShowWithPlacement(uint32_t showCommand) {
    const std::optional<WindowPlacement> placement =
        PlacementToApply(m_App.GetProfileString("Settings", "TVWindowPos", ""), showCommand);
    // With no stored placement to apply, the window is simply shown with the given command.
    if (!placement) {
        ShowWith(showCommand);
        return;
    }
    // Example: left 100, top 50, right 900, bottom 650 give an 800 x 600 rectangle at (100, 50). A
    // rectangle under 320 x 240 is not applied, but its show command still is.
    const QRect normal(placement->left, placement->top, placement->right - placement->left,
                       placement->bottom - placement->top);
    if (normal.width() >= kMinimumWidth && normal.height() >= kMinimumHeight) {
        if (isMaximized()) showNormal();
        setGeometry(normal);
    }
    ShowWith(placement->showCmd);
}

// The placement is kept for the next start (nothing else would write it).
void CMainFrame::SavePlacement() {
    const QRect normal = normalGeometry();
    // An empty or invalid normal geometry writes nothing, so the previously stored placement
    // stays.
    if (!normal.isValid() || normal.isEmpty()) return;
    WindowPlacement placement;
    placement.showCmd = isMaximized() ? kShowMaximized : kShowNormal;
    placement.flags = isMaximized() ? kRestoreToMaximized : 0;
    placement.left = normal.left();
    placement.top = normal.top();
    // Right and bottom are stored as left + width and top + height, which is the reverse of what
    // ShowWithPlacement computes.
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    m_App.WriteProfileString("Settings", "TVWindowPos", FormatWindowPlacement(placement));
}

void CMainFrame::SetLogoPosition(int32_t logoPosition) {
    m_Workspace->SetLogoMode(LogoModeOf(logoPosition));
}

void CMainFrame::SetTabLook(bool tabs, bool flatButtons, bool showIcons) {
    m_ViewManager->SetTabLook(tabs, flatButtons);
    m_ViewManager->SetShowIcons(showIcons);
    UpdateTabs();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_Closed) return;
    const CLocalSettings* settings = m_pDoc ? m_pDoc->LocalSettings() : nullptr;
    // Missing local settings count as tray-on-close being off.
    if (!m_ExitRequested && m_InTray.OnCloseRequest(settings && settings->TrayOnClose) ==
                                InTrayState::CloseAction::MinimiseInstead) {
        event->ignore();
        Minimise();
        return;
    }
    // A real close: the pages go, then the engine host (which saves
    // everything), and the message loop ends.
    SavePlacement();
    // Set before the pages go, so the destroyed handlers and their deferred steps, as well as
    // UpdateTabs, return early during teardown.
    m_Closed = true;
    DestroyPages();
    // The application's main window is cleared only if it still points at this window.
    if (m_App.MainWindow() == this) m_App.SetMainWindow(nullptr);
    m_App.DestroyDocument();
    // From here on, page commands and link messages are dropped.
    m_pDoc = nullptr;
    delete m_Tray;
    m_Tray = nullptr;
    event->accept();
    QCoreApplication::quit();
}

void CMainFrame::DestroyPages() {
    // Frames() is read once, so the loop runs over a copy while frames are deleted.
    for (CChildFrame* frame : Frames()) {
        // The view is told before its tab is removed and the frame is deleted, the same order
        // CChildFrame keeps.
        frame->DestroyView();
        m_ViewManager->RemoveFrame(frame);
        delete frame;
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // Read by IsActive.
        m_Focus = isActiveWindow() ? 1 : 0;
    } else if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_Closed) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only a change into the minimised state from a state that was not minimised is handled.
        if (change->oldState() & Qt::WindowMinimized) return;
        // Without a window manager only we minimise; anything else is the
        // display replaying an old state to a window shown again.
        if (!std::exchange(m_OwnMinimise, false) && !WindowManagerRuns()) {
            QTimer::singleShot(0, this,
                               [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
            return;
        }
        const CLocalSettings* settings = m_pDoc ? m_pDoc->LocalSettings() : nullptr;
        // Hidden, the window leaves the taskbar; the tray icon stays.
        if (m_InTray.OnMinimised(settings && settings->TrayOnMin, m_Tray && m_Tray->IsInTray()))
            QTimer::singleShot(0, this, [this] {
                // If the window was restored before the deferred step ran, it stays as it is.
                if (!isMinimized()) return;
                // Out of sight it is not an icon: shown again (by the tray or
                // a later start) it must come back as it was.
                setWindowState(windowState() & ~Qt::WindowMinimized);
                hide();
            });
    }
}

void CMainFrame::customEvent(QEvent* event) {
    platform::WindowMessageEvent* message = platform::WindowMessageEvent::From(event);
    // Events other than window messages go to the base class.
    if (!message) return QMainWindow::customEvent(event);
    if (message->Message() == kLinkMessage)
        OnLinkMessage(message->TakePayload<LinkRecord>());
    else if (message->Message() == CSystemTray::kCommandMessage)
        OnCommand(static_cast<uint32_t>(message->WParam()));
}

void CMainFrame::OnLinkMessage(std::unique_ptr<LinkRecord> record) {
    if (!m_pDoc) return;
    // Given a callback that opens or brings forward the transfers page.
    HandleLinkMessage(std::move(record), m_pDoc->Download(),
                      [this] { OnPageCommand(kCommandTransfers); });
}
