#include "client/qt/X11Desktop.h"

#include <QGuiApplication>

// The X11 headers come last: their macros would clash with Qt's names.
// The build defines KORVANA_HAVE_X11 when it links the X11 library.
#ifdef KORVANA_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

#ifdef KORVANA_HAVE_X11
Display* X11Display() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
#endif

}  // namespace

unsigned KeyboardLockLights() {
#ifdef KORVANA_HAVE_X11
    unsigned state = 0;
    if (Display* display = X11Display();
        display && XkbGetIndicatorState(display, XkbUseCoreKbd, &state) == Success)
        return state & 7;
#endif
    return 0;
}

bool WindowManagerRuns() {
#ifdef KORVANA_HAVE_X11
    Display* display = X11Display();
    if (!display) return true;
    // A window manager names its check window on the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &remaining, &data);
    const bool found = status == Success && type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
#else
    return true;
#endif
}
