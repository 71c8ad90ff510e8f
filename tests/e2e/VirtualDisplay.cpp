/*
 * Starts an Xvfb server, which picks its own display number and reports it through a pipe, then
 * opens one Xlib connection to it that every later call shares. Window lookups walk the root
 * window's direct children and match them to processes by their _NET_WM_PID property. Closing a
 * window sends the same WM_DELETE_WINDOW message a window manager would. The tray claims the
 * system tray selection and announces itself with a MANAGER message, but icons dock only while
 * Pump drains the event queue, so a caller must keep calling Pump while it waits for icons.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ChildProcess.h"

// After Qt's headers: X11's macros would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

constexpr long kRequestDock = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY

// Reads the display number Xvfb writes once it listens.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls in 100 ms slices so the deadline is noticed even when nothing arrives; a poll that
    // times out or is interrupted just goes round again.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // End of file (Xvfb exited and no write end is left open here) or a read error stops the
        // wait with whatever arrived so far.
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
        // Xvfb ends the number with a newline, so a full line means the number is complete; a
        // short read such as "1" without it keeps waiting.
        if (number.find('\n') != std::string::npos) break;
    }
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    // Gives "" on timeout or early exit, which Start treats as failure; "12\n" comes back as "12".
    return number;
}

// Ignore errors about windows that went away meanwhile.
int IgnoreErrors(Display*, XErrorEvent*) {
    // Xlib's default handler ends the process on any error; returning 0 lets a call such as
    // XGetWindowAttributes on a vanished window just report failure.
    return 0;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(const std::string& logFile,
                                                      std::string* error) {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends from leaking into other processes this test starts later.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = "no pipe";
        return nullptr;
    }
    // Xvfb picks a free number and writes it to its descriptor 3.
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay);
    display->server_ = ChildProcess::Start(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
        logFile, pipeFds[1]);
    // The parent's copy of the write end must go, or a read would never see end of file if Xvfb
    // dies before writing, and the wait would run the full 30 seconds.
    close(pipeFds[1]);
    if (!display->server_) {
        close(pipeFds[0]);
        *error = "Xvfb could not be started";
        return nullptr;
    }
    const std::string number = ReadDisplayNumber(pipeFds[0], std::chrono::seconds(30));
    close(pipeFds[0]);
    if (number.empty()) {
        *error = "Xvfb did not report a display (see " + logFile + ")";
        return nullptr;
    }
    display->name_ = ":" + number;
    // The handler is process-wide in Xlib and is set before the connection opens, so it covers
    // every request made through display_.
    XSetErrorHandler(&IgnoreErrors);
    display->display_ = XOpenDisplay(display->name_.c_str());
    // On failure the object is destroyed with display_ still null, so the destructor skips
    // StopTray and XCloseDisplay.
    if (!display->display_) {
        *error = "cannot open display " + display->name_;
        return nullptr;
    }
    return display;
}

VirtualDisplay::~VirtualDisplay() {
    // StopTray sends requests, so it must run before the connection closes.
    if (display_) {
        StopTray();
        XCloseDisplay(display_);
    }
}

unsigned long VirtualDisplay::WindowOf(pid_t pid) {
    unsigned long found = 0;
    long biggest = 0;
    for (const auto& [window, owner] : TopLevelWindows()) {
        XWindowAttributes attributes;
        if (owner != pid || !XGetWindowAttributes(display_, window, &attributes)) continue;
        const long area = long(attributes.width) * attributes.height;
        // Strict comparison: on equal areas the first window listed wins, and zero-sized windows
        // are never chosen since biggest starts at 0. Example: a 1280x800 window (1024000) beats a
        // 24x24 one (576).
        if (area > biggest) {
            biggest = area;
            found = window;
        }
    }
    return found;
}

std::vector<std::pair<unsigned long, pid_t>> VirtualDisplay::TopLevelWindows() {
    std::vector<std::pair<unsigned long, pid_t>> windows;
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed, so a window reparented elsewhere, such as a
    // docked tray icon, is not seen.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit CARDINAL; a window without the property yields no data or no item
        // and is left out.
        if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &remaining, &data) == Success &&
            data && items == 1)
            windows.push_back({children[i], pid_t(*reinterpret_cast<unsigned long*>(data))});
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return windows;
}

bool VirtualDisplay::IsShown(unsigned long window) {
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display_, window, &attributes)) return false;
    // IsViewable needs the window and every ancestor mapped; 0 or a vanished window gives false.
    return attributes.map_state == IsViewable;
}

void VirtualDisplay::AskToClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the message to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

QImage VirtualDisplay::Grab() {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root, &attributes);
    XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            out.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return out;
}

void VirtualDisplay::StartTray() {
    // Stopping first lets StartTray be called twice in a row, as a panel restart, without leaving
    // the old tray window behind.
    StopTray();
    const Window root = DefaultRootWindow(display_);
    tray_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 32, 0, 0, 0xC0C0C0);
    XSelectInput(display_, tray_, SubstructureNotifyMask | StructureNotifyMask);
    const long orientation = 0;  // horizontal
    XChangeProperty(display_, tray_, XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False),
                    XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&orientation), 1);
    XMapWindow(display_, tray_);
    // The selection name carries the screen number, e.g. _NET_SYSTEM_TRAY_S0 on screen 0; owning
    // it is what makes tray_ the tray.
    const Atom selection = XInternAtom(
        display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
    XSetSelectionOwner(display_, selection, tray_, CurrentTime);

    // Tell whoever waits for a notification area that there is one now.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection);
    event.xclient.data.l[2] = static_cast<long>(tray_);
    // Sent to the root with StructureNotifyMask so every client listening on the root gets it.
    XSendEvent(display_, root, False, StructureNotifyMask, &event);
    XFlush(display_);
    docked_.clear();
}

void VirtualDisplay::StopTray() {
    if (!tray_) return;
    // Icons go back to the root, as they do when a panel ends.
    for (unsigned long icon : docked_)
        XReparentWindow(display_, icon, DefaultRootWindow(display_), 0, 0);
    // Destroying a window destroys its subwindows too, so icons are reparented to the root first
    // and can dock again at the next StartTray.
    XDestroyWindow(display_, tray_);
    XFlush(display_);
    // With tray_ at 0, Pump ignores dock requests and a second StopTray does nothing.
    tray_ = 0;
    docked_.clear();
}

void VirtualDisplay::Pump() {
    const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(display_, "_XEMBED", False);
    // Drains only what is queued now and returns; events of any other kind are read and dropped.
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (!tray_ || event.type != ClientMessage || event.xclient.message_type != opcode ||
            event.xclient.data.l[1] != kRequestDock)
            continue;
        // The third data word of a dock request names the icon window.
        const Window icon = static_cast<Window>(event.xclient.data.l[2]);
        // Icons sit in one row: icon n goes to x = 4 + 28n, leaving 4 pixels between 24-pixel
        // icons; the third icon (n = 2) lands at x = 60.
        XReparentWindow(display_, icon, tray_, 4 + 28 * int(docked_.size()), 4);
        XResizeWindow(display_, icon, 24, 24);
        XMapWindow(display_, icon);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = kEmbeddedNotify;
        // The fourth data word carries the tray window, so the icon learns which window embeds it.
        notify.xclient.data.l[3] = static_cast<long>(tray_);
        XSendEvent(display_, icon, False, NoEventMask, &notify);
        XFlush(display_);
        // Appended after the notify, so DockedIcons keeps the order in which icons docked.
        docked_.push_back(icon);
    }
}

}  // namespace e2e
