#include "client/app/Cwynp2pApp.h"

namespace {

Cwynp2pApp* g_currentApp = nullptr;

}  // namespace

Cwynp2pApp::Cwynp2pApp() {
    g_currentApp = this;
}

Cwynp2pApp::~Cwynp2pApp() {
    if (g_currentApp == this) g_currentApp = nullptr;
}

Cwynp2pApp* Cwynp2pApp::Current() {
    return g_currentApp;
}
