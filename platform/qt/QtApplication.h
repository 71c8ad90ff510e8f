#pragma once

#include <QApplication>

#include <memory>

#include "platform/MessageBox.h"
#include "platform/Shell.h"

// The windowed program's application object and message loop.
//
// Constructing it prepares the process for the web engine (the attribute it
// needs before the application exists, its sandbox switched off when running
// as root, GPU use off unless QTWEBENGINE_CHROMIUM_FLAGS says otherwise, a
// private XDG_RUNTIME_DIR when there is none), creates the QApplication and
// installs the windowed half of the platform:
//   - the UI poster: work handed to PostToUi (engine events, DDE callbacks)
//     runs in the message loop, in order with posted window messages
//     (WindowMessage.h) and timers; work posted before the loop existed
//     runs first;
//   - real message boxes, shell verbs through the desktop and the desktop's
//     folder dialog (QtDialogs.h).
// Destroying it puts the previous poster and handlers back; work still
// queued in the loop then is dropped, as messages are when a program ends.
//
// One per process, on the thread that becomes the UI thread:
//
//   int main(int argc, char** argv) {
//       platform::QtApplication app(argc, argv);
//       ... create the main window ...
//       return app.Exec();
//   }

namespace platform {

class QtApplication {
  public:
    QtApplication(int& argc, char** argv);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    QApplication& Application() { return *application_; }

    // Runs the message loop until the application quits; its exit code.
    int Exec();

    // What the constructor does to the environment before the application
    // exists (exposed for programs that create their QApplication elsewhere).
    static void PrepareEnvironment();

  private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QObject> postedWork_;
    MessageBoxHandler previousMessageBox_;
    ShellExecuteHandler previousShellExecute_;
    FolderPickerHandler previousFolderPicker_;
};

}  // namespace platform
