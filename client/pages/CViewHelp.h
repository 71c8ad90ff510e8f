#pragma once

#include "client/pages/CHtmlView.h"

// The in-client help page: the help template shown as an ordinary web page.
// It sends no commands and receives no script calls; its links just work.
class CViewHelp : public CHtmlView {
  public:
    CViewHelp(Cwynp2pDoc& doc, platform::BrowserControl& browser)
        : CHtmlView(doc, browser, PageKind::Help) {}
};
