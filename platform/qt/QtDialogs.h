#pragma once

#include <optional>
#include <string>

class QWidget;

// The windowed answers to the platform's message boxes, shell verbs and
// folder picker. QtApplication installs them; they are public so that a
// program without a QtApplication (and the tests) can install them too.
//
// A "native window" handed to the platform (the owner of a folder picker) is
// the window's QWidget*, passed as void*.

namespace platform {

// A QMessageBox with the caption, the icon and the buttons of the flags
// (OK, OK/Cancel, Abort/Retry/Ignore, Yes/No/Cancel, Yes/No, Retry/Cancel;
// the default-button bits choose the default), plain text, over the active
// window. Returns the id of the button that closed it. From a thread other
// than the UI thread the box is shown on the UI thread and the caller waits.
int QtMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// "open": a link (scheme:...) or a file in Windows or host form, with the
// desktop's program for it; "explore": the folder (a file's own folder).
bool QtShellExecute(const std::string& verb, const std::string& path);

// The desktop's folder dialog; the chosen folder as a host path.
std::optional<std::string> QtBrowseForFolder(void* owner, const std::string& title);

inline void* NativeWindow(QWidget* window) {
    return window;
}
inline QWidget* WidgetOfNativeWindow(void* window) {
    return static_cast<QWidget*>(window);
}

}  // namespace platform
