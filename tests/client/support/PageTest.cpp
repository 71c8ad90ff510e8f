/*
 * Builds the page-test fixture in dependency order and detaches and destroys the document before
 * the members it uses go away.
 */
#include "client/support/PageTest.h"

#include <filesystem>

#include "client/pages/PageCommand.h"

namespace testing_support {

// Both folders sit under the scratch root and end in "/", so file names can be appended directly.
PageTest::PageTest()
    : engineFolder((machine_.Scratch() / "engine").string() + "/"),
      programFolder((machine_.Scratch() / "program").string() + "/") {
    std::filesystem::create_directories(engineFolder);
    std::filesystem::create_directories(programFolder);
    app.SetProgramFolder(programFolder);
    app.SetMainWindow(&mainWindow);
    engine.SetEngineFolder(engineFolder);
    doc = std::make_unique<Cwynp2pDoc>(&app, engine.Creator());
    app.SetDocument(doc.get());
    // The log is cleared after the document is made, so calls from startup through Creator do not
    // show up in a test's log.
    engine.ClearLog();
}

PageTest::~PageTest() {
    // Detaching the document from app before destroying it keeps app from holding a pointer to a
    // destroyed document.
    app.SetDocument(nullptr);
    doc.reset();
}

bool PageTest::Send(const std::vector<std::string>& tokens) {
    std::string address(kCommandScheme);
    for (const std::string& token : tokens) {
        // A separator precedes each token, so tokens {"a","b"} give the scheme, separator, a,
        // separator, b.
        address += kSeparator;
        address += token;
    }
    return browser.FireBeforeNavigate(address);
}

void PageTest::LoadPage() {
    browser.script = page;
    browser.FireDocumentComplete();
}

}  // namespace testing_support
