/*
 * Maps each page kind to its view class and hands every view the document and the browser control.
 * Two kinds get more: Transfers gets a callback that passes links to SubmitLink, and Preferences
 * gets the application's link-registration interface.
 */
#include "client/qt/PageViews.h"

#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/app/ILinkRegistration.h"
#include "client/frame/LinkSubmit.h"
#include "client/pages/CViewConnect.h"
#include "client/pages/CViewHelp.h"
#include "client/pages/CViewPreference.h"
#include "client/pages/CViewSearch.h"
#include "client/pages/CViewShare.h"
#include "client/pages/CViewTransfers.h"

// Returns null only for a kind value outside the listed cases.
std::unique_ptr<CHtmlView> CreatePageView(PageKind kind, Cwynp2pDoc& doc,
                                          platform::BrowserControl& browser) {
    switch (kind) {
        case PageKind::Home:
            return std::make_unique<CViewConnect>(doc, browser);
        case PageKind::Search:
            return std::make_unique<CViewSearch>(doc, browser);
        case PageKind::Transfers:
            return std::make_unique<CViewTransfers>(
                doc, browser, [](std::string_view link) { return SubmitLink(link); });
        case PageKind::Shared:
            return std::make_unique<CViewShare>(doc, browser);
        case PageKind::Preferences:
            // The windowed application registers the link handlers.
            return std::make_unique<CViewPreference>(doc, browser,
                                                     dynamic_cast<ILinkRegistration*>(doc.App()));
        case PageKind::Help:
            return std::make_unique<CViewHelp>(doc, browser);
    }
    return nullptr;
}
