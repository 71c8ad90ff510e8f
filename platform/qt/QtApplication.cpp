#include "platform/qt/QtApplication.h"

#include <unistd.h>

#include <QEvent>

#include <cstdlib>
#include <functional>

#include "platform/Dde.h"
#include "platform/automation/UiPoster.h"
#include "platform/qt/QtDialogs.h"

namespace platform {

namespace {

class PostedWorkEvent : public QEvent {
  public:
    explicit PostedWorkEvent(std::function<void()> work) : QEvent(Type()), work_(std::move(work)) {}
    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Run() { work_(); }

  private:
    std::function<void()> work_;
};

// Runs posted work when the loop delivers it.
class PostedWorkReceiver : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() != PostedWorkEvent::Type()) return QObject::event(event);
        static_cast<PostedWorkEvent*>(event)->Run();
        return true;
    }
};

// Queues work as an event of the loop: postEvent only queues, from any
// thread, and keeps the work in order with every other posted message.
class QtUiPoster : public UiPoster {
  public:
    explicit QtUiPoster(QObject* receiver) : receiver_(receiver) {}
    void Post(std::function<void()> work) override {
        QCoreApplication::postEvent(receiver_, new PostedWorkEvent(std::move(work)));
    }

  private:
    QObject* receiver_;
};

void SetIfUnset(const char* name, const char* value) {
    const char* current = std::getenv(name);
    if (!current || !*current) setenv(name, value, 1);
}

}  // namespace

void QtApplication::PrepareEnvironment() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0) SetIfUnset("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Pages are plain documents; the GPU only adds start-up cost and noise.
    SetIfUnset("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        const std::filesystem::path folder = UserRuntimeFolder();
        if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
}

QtApplication::QtApplication(int& argc, char** argv) {
    PrepareEnvironment();
    application_ = std::make_unique<QApplication>(argc, argv);
    postedWork_ = std::make_unique<PostedWorkReceiver>();
    SetUiPoster(std::make_shared<QtUiPoster>(postedWork_.get()));
    previousMessageBox_ = SetMessageBoxHandler(QtMessageBox);
    previousShellExecute_ = SetShellExecuteHandler(QtShellExecute);
    previousFolderPicker_ = SetFolderPickerHandler(QtBrowseForFolder);
}

QtApplication::~QtApplication() {
    SetFolderPickerHandler(std::move(previousFolderPicker_));
    SetShellExecuteHandler(std::move(previousShellExecute_));
    SetMessageBoxHandler(std::move(previousMessageBox_));
    // After this returns no thread is inside Post any more, so the receiver
    // can go (taking the work still queued for it along).
    SetUiPoster(nullptr);
    postedWork_.reset();
    application_.reset();
}

int QtApplication::Exec() {
    return QApplication::exec();
}

}  // namespace platform
