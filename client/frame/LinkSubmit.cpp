/*
 * Parses link text into a new record and posts it to the main window, which then owns it. The
 * one-argument form finds that window through the current application, and a missing application
 * counts as a missing window.
 */
#include "client/frame/LinkSubmit.h"

#include "client/app/Cwynp2pApp.h"
#include "client/app/IMainWindow.h"
#include "client/frame/LinkParser.h"

std::unique_ptr<LinkRecord> ParseLinkRecord(std::string_view text) {
    auto record = std::make_unique<LinkRecord>();
    if (!ParseLink(*record, text)) return nullptr;
    return record;
}

bool SubmitLink(std::string_view text) {
    Cwynp2pApp* app = Cwynp2pApp::Current();
    return SubmitLink(text, app ? app->MainWindow() : nullptr);
}

bool SubmitLink(std::string_view text, IMainWindow* mainWindow) {
    std::unique_ptr<LinkRecord> record = ParseLinkRecord(text);
    if (!record || !mainWindow) return false;
    // A refused post frees the record; the link was still understood.
    mainWindow->PostLinkMessage(std::move(record));
    return true;
}
