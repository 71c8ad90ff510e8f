/*
 * Creates the program's one QtApplication as a gtest global environment, so it lives across all
 * tests. Also provides RunUntil, which pumps that application's event loop until a condition
 * holds.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

#include "QtTestSupport.h"
#include "platform/qt/QtApplication.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Headless, whatever display the caller has.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QT_QPA_PLATFORM is set before the application exists because the platform plugin is
        // chosen during construction.
        application_ = new platform::QtApplication(argc_, argv_);
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

  private:
    // argc and argv are members because Qt requires them to stay valid for the whole life of the
    // application object.
    int argc_ = 1;
    char name_[18] = "platform_qt_tests";
    char* argv_[2] = {name_, nullptr};
    platform::QtApplication* application_ = nullptr;
};

// gtest takes ownership of the environment. Registering it during static initialisation puts it in
// place before the tests run.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace qt_test {

bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer cap;
    cap.start();
    // Each pass processes events for at most 20 ms before done() is checked again. After 60 s the
    // loop gives up and the final done() reports failure.
    while (!done() && cap.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

bool WebEngineUnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

}  // namespace qt_test
