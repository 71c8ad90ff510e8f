#include "ClientQtTest.h"

#include <QCoreApplication>

#include "QtTestSupport.h"

// The program's QtApplication (offscreen) is the windowed platform tests'
// environment, compiled into this program too.

namespace client_qt_test {

bool RunUntil(const std::function<bool()>& done) {
    return qt_test::RunUntil([&] {
        // Outside a running loop, objects closed with deleteLater wait for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

std::string ClientFolder() {
    return std::string(KORVANA_SOURCE_DIR) + "/client/";
}

}  // namespace client_qt_test
