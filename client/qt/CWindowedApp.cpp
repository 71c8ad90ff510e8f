/*
 * Implements the windowed start-up hooks that the base application calls: the single-instance
 * rendezvous, the DDE server, the main window and splash, window placement, the link-handler and
 * autostart entries, and crash restart. Most hooks forward straight to m_pFrame without checking
 * it, so CreateMainFrame must run before them. Termination signals take a self-pipe path: the
 * handler writes one byte, and a socket notifier on the read end issues the frame's Exit command
 * from the event loop. A watcher on the registry hive folder keeps the autostart entry in step
 * with later registry writes.
 */
#include "client/qt/CWindowedApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QIcon>
#include <QSocketNotifier>

#include "client/app/CLocalSettings.h"
#include "client/frame/CDdeServer.h"
#include "client/frame/CrashRestart.h"
#include "client/frame/DesktopEntries.h"
#include "client/frame/InstanceRendezvous.h"
#include "client/frame/LinkRegistration.h"
#include "client/frame/PageCommands.h"
#include "client/frame/SplashRegion.h"
#include "client/qt/CMainFrame.h"
#include "client/qt/CSplashScreenEx.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace {

// Self-pipe. The read end [0] is watched by the notifier and the write end [1] is written by the
// signal handler; -1 means it has not been created yet.
int g_signalPipe[2] = {-1, -1};

// This runs in signal context, so it does nothing but write one byte. The result is ignored
// because the pipe is non-blocking: a full pipe already holds unread bytes, so the notifier fires
// anyway.
void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}

QString HostFile(const std::string& path) {
    return QString::fromStdString(platform::ToHostPath(path).string());
}

}  // namespace

CWindowedApp::CWindowedApp() = default;

// The frame was built with a reference to Document(). It is reset here because the destructor
// body, including DestroyDocument, runs before any member is destroyed.
CWindowedApp::~CWindowedApp() {
    m_pFrame.reset();
    DestroyDocument();
}

// The callback checks m_pFrame because the frame may not exist yet or may already be gone. A start
// that is not first marks itself handed over, and main then exits with 0 instead of 1.
bool CWindowedApp::ClaimSingleInstance() {
    m_pRendezvous = std::make_unique<InstanceRendezvous>(WindowClassName(), [this] {
        if (m_pFrame) m_pFrame->BringForward();
    });
    if (m_pRendezvous->Join() == InstanceRendezvous::Decision::First) return true;
    m_HandedOver = true;
    return false;
}

void CWindowedApp::StartDdeServer(const std::string& serviceName) {
    m_pDdeServer = std::make_unique<CDdeServer>();
    m_pDdeServer->Start(serviceName);
}

// The frame keeps references to this app and to *Document(), so the document must exist here.
// Ownership of the returned pointer stays with m_pFrame.
IMainWindow* CWindowedApp::CreateMainFrame() {
    m_pFrame = std::make_unique<CMainFrame>(*this, *Document());
    return m_pFrame.get();
}

// No pointer to the splash is kept; it is created with the frame as its parent.
void CWindowedApp::ShowSplash(const std::string& bitmapFile, int32_t milliseconds) {
    auto* splash = new CSplashScreenEx(m_pFrame.get(), milliseconds, kStartupSplashFlags);
    splash->SetBitmap(HostFile(bitmapFile), Qt::white);
    splash->Show();
}

void CWindowedApp::ShowMainWindow(uint32_t showCommand) {
    m_pFrame->ShowWith(showCommand);
}

// Does nothing while there is no document or no local settings. The list returned for the flags is
// passed on, so the desktop entry matches the registry entries just written.
void CWindowedApp::RegisterLinkHandlers() {
    const CLocalSettings* settings = Document() ? Document()->LocalSettings() : nullptr;
    if (!settings) return;
    const std::string program = platform::ProgramPath();
    const std::string& name = Settings().Name;
    const std::vector<std::string> ours = ApplyLinkHandlerFlags(
        settings->HandleMagnetLinks != 0, settings->HandleGnutellaLinks != 0, program, name);
    SyncLinkHandlerEntry(DesktopFolders::ForUser(), name, ours,
                         platform::ProgramFolder() + "korvana-open");
    SyncAutostart();
    // The preferences page writes the start-with-Windows value straight into
    // the registry; the autostart entry follows whenever the registry changes.
    if (!m_pRegistryWatcher) {
        // The whole folder holding the current user's hive file is watched, so a change to any
        // file in it triggers a resync.
        const std::filesystem::path hives =
            platform::RegHiveFile(platform::RegRoot::CurrentUser).parent_path();
        // Created only once across calls. Its parent is the app, so Qt deletes it along with the
        // app.
        m_pRegistryWatcher = new QFileSystemWatcher(this);
        m_pRegistryWatcher->addPath(QString::fromStdString(hives.string()));
        connect(m_pRegistryWatcher, &QFileSystemWatcher::directoryChanged, this,
                [this] { SyncAutostart(); });
    }
}

void CWindowedApp::SyncAutostart() {
    SyncAutostartEntry(DesktopFolders::ForUser(), Settings().Name,
                       StartWithWindowsCommand(Settings().Name));
}

void CWindowedApp::SetMainWindowIcon(const std::string& iconFile) {
    m_pFrame->setWindowIcon(QIcon(HostFile(iconFile)));
}

void CWindowedApp::SetWorkspaceLogo(int32_t logoPosition) {
    m_pFrame->SetLogoPosition(logoPosition);
}

void CWindowedApp::SetTabLook(bool tabs, bool flatButtons, bool showIcons) {
    m_pFrame->SetTabLook(tabs, flatButtons, showIcons);
}

// repaint forces an immediate paint after the placement has been applied.
void CWindowedApp::RestorePlacement(uint32_t showCommand) {
    m_pFrame->ShowWithPlacement(showCommand);
    m_pFrame->repaint();
}

void CWindowedApp::InstallCrashHandler() {
    InstallCrashRestart(platform::ProgramPath());
}

// Brings the autostart entry in step once more at shutdown, even when no DDE server was started.
void CWindowedApp::StopDdeServer() {
    if (m_pDdeServer) m_pDdeServer->Stop();
    SyncAutostart();
}

void CWindowedApp::CloseOnTerminationSignals() {
    // A second call does nothing, and so does a failed pipe2, which leaves the signals with their
    // default action. O_NONBLOCK keeps both the handler's write and the drain loop from blocking.
    if (g_signalPipe[0] >= 0 || pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_pSignals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_pSignals, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Drains every pending byte, so a burst of signals sends a single Exit command and stale
        // bytes do not wake the notifier again.
        while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (m_pFrame) m_pFrame->OnCommand(kCommandExit);
    });
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by one of these signals resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}
