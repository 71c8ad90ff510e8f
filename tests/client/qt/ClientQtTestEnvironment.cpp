/*
 * Registers a global test environment that builds one QtApplication on the offscreen platform
 * before the first test and deletes it after the last. The file also defines the wait helper and
 * the client-folder helper. Under the address sanitizer it adds default options and leak
 * suppressions for the listed libraries.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

#include "ClientQtTest.h"
#include "platform/qt/QtApplication.h"

#if defined(__SANITIZE_ADDRESS__)
// The web engine's own allocation habits (see the platform's windowed tests).
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libudev.so\n";
}
#endif

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Set before the application is built, so that no display is needed.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        application_ = new platform::QtApplication(argc_, argv_);
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

  private:
    // Kept as members so that argc and argv live as long as the application built from them.
    int argc_ = 1;
    char name_[16] = "client_qt_tests";
    char* argv_[2] = {name_, nullptr};
    platform::QtApplication* application_ = nullptr;
};

// Registered during static initialisation, before the test run starts.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace client_qt_test {

bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer cap;
    cap.start();
    // The loop stops after 60000 ms at most. Each pass waits up to 20 ms for events.
    while (!done() && cap.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        // Outside a running loop, objects closed with deleteLater wait for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Checks again after the loop, so a timeout returns false.
    return done();
}

std::string ClientFolder() {
    // The trailing slash lets callers append paths such as "Gui/Toolbar/" directly.
    return std::string(KORVANA_SOURCE_DIR) + "/client/";
}

}  // namespace client_qt_test
