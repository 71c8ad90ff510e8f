// bench_bare_webengine: the peer of bench_startup — the same web engine
// set-up as Korvana (platform::QtApplication) and one view loading one page,
// nothing else. Runs until it is ended.
//
//   bench_bare_webengine FILE.html

#include <QUrl>
#include <QWebEngineView>

#include "platform/qt/QtApplication.h"

int main(int argc, char** argv) {
    platform::QtApplication app(argc, argv);
    if (argc != 2) return 2;
    QWebEngineView view;
    view.resize(1280, 720);
    view.show();
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    return app.Exec();
}
