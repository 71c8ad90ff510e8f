// Korvana: the file-sharing client.

#include <cstdlib>
#include <string>

#include "client/qt/CWindowedApp.h"
#include "platform/qt/QtApplication.h"

int main(int argc, char** argv) {
    // The pages are plain documents that the web engine draws without the
    // GPU; putting them on screen without OpenGL as well spares every page
    // update a trip through a GL rasteriser (a slow software one where there
    // is no GPU driver).
    setenv("QT_QUICK_BACKEND", "software", 0);
    platform::QtApplication qt(argc, argv);
    CWindowedApp app;
    if (!app.InitApplication()) return 1;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    if (!app.InitInstance(commandLine)) return app.ExitInstance(app.HandedOver() ? 0 : 1);
    // Logging out (or Ctrl+C) closes the client the way its Exit command does.
    app.CloseOnTerminationSignals();
    return app.ExitInstance(qt.Exec());
}
