#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

typedef struct _XDisplay Display;

namespace e2e {

class ChildProcess;

// A virtual X display (Xvfb on a free number, chosen by Xvfb itself) for one
// test, with the little the test needs to see and drive windows: find a
// program's window, tell whether it is on screen, ask it to close, grab the
// screen, and a notification area of our own.
class VirtualDisplay {
  public:
    // Null (with the reason in *error) when no display could be started.
    static std::unique_ptr<VirtualDisplay> Start(const std::string& logFile, std::string* error);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& Name() const { return name_; }

    // The biggest top-level window of a process (by _NET_WM_PID), or 0.
    unsigned long WindowOf(pid_t pid);
    // Every top-level window that names its process, with that process.
    std::vector<std::pair<unsigned long, pid_t>> TopLevelWindows();
    // Whether the window is mapped and viewable.
    bool IsShown(unsigned long window);
    // What the window manager's close button sends.
    void AskToClose(unsigned long window);
    // The whole screen.
    QImage Grab();

    // A notification area (the freedesktop system tray protocol): it owns
    // the tray selection, announces itself and takes in icons that ask to
    // dock. Starting it again after stopping stands for a panel restart.
    void StartTray();
    void StopTray();
    // Handles what arrived for the tray; call while waiting.
    void Pump();
    // Icons docked since the tray was (re)started.
    const std::vector<unsigned long>& DockedIcons() const { return docked_; }

  private:
    VirtualDisplay() = default;

    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    Display* display_ = nullptr;
    unsigned long tray_ = 0;
    std::vector<unsigned long> docked_;
};

}  // namespace e2e
