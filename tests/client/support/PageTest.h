#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/support/FakeBrowser.h"
#include "client/support/FakeEngine.h"
#include "client/support/FakeMainWindow.h"
#include "client/support/FakePage.h"
#include "support/TempPlatformRoot.h"

namespace testing_support {

// A started client for page tests: a fake engine, an application object
// with a fake main window, the engine host made through the fake engine, and
// a fake browser whose document is a fake page. The engine's log is empty
// when the test starts. A test creates its view on `browser` and destroys it
// before the fixture ends.
class PageTest : public PlatformTest {
  protected:
    PageTest();
    ~PageTest() override;

    // Navigates to "wyn:" + "|SEPERATOR|" + the tokens joined by separators;
    // true when the view cancelled the navigation.
    bool Send(const std::vector<std::string>& tokens);
    // A finished load of `page`.
    void LoadPage();

    FakeEngine engine;
    FakeMainWindow mainWindow;
    Cwynp2pApp app;
    std::unique_ptr<Cwynp2pDoc> doc;
    FakeBrowser browser;
    std::shared_ptr<FakePage> page = std::make_shared<FakePage>();
    std::string engineFolder;   // ends in "/"
    std::string programFolder;  // ends in "/"
};

}  // namespace testing_support
