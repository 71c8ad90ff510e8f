#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/automation/Dispatch.h"

// The embedded browser that shows a page. The windowed half implements it on
// its web engine; tests use a fake. Everything here, events included, runs on
// the user-interface thread.

namespace platform {

// What a browser tells the one object that listens to it (the page view).
class BrowserEvents {
  public:
    virtual ~BrowserEvents();

    // Before any navigation, including one that the page's own script starts.
    // Setting cancel keeps the browser where it is.
    virtual void OnBeforeNavigate(const std::string& url, bool& cancel);
    // A load has finished; the new document's script object is available now.
    virtual void OnDocumentComplete();
    // A window timer set with BrowserControl::SetTimer is due.
    virtual void OnTimer(uint32_t id);
    // The browser window gained or lost the keyboard focus.
    virtual void OnSetFocus();
    virtual void OnKillFocus();
};

class BrowserControl {
  public:
    virtual ~BrowserControl();

    // The listener, or null for none. The listener detaches itself before it
    // goes away.
    virtual void SetEvents(BrowserEvents* events) = 0;

    virtual void Navigate(const std::string& url) = 0;

    // The loaded document's script object, or null while nothing is loaded.
    // Its GetIDsOfNames fails for a function the page does not define, so a
    // call to such a function fails quietly.
    virtual DispatchPtr ScriptObject() = 0;

    // The text of the browser's window (the tab bar shows it).
    virtual void SetWindowText(const std::string& text) = 0;

    // Window timers: OnTimer(id) every `milliseconds` until KillTimer(id).
    // Setting a timer that runs already restarts it with the new period.
    virtual void SetTimer(uint32_t id, uint32_t milliseconds) = 0;
    virtual void KillTimer(uint32_t id) = 0;
};

// "file://" followed by the absolute host path, with every byte that an
// address cannot hold as it is (spaces, "%", "#", "?", non-ASCII ...)
// written as %XX, so the browser opens exactly that file.
std::string FileUrl(const std::filesystem::path& hostPath);

}  // namespace platform
