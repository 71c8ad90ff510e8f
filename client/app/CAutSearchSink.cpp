#include "client/app/CAutSearchSink.h"

#include <vector>

#include "client/app/Cwynp2pDoc.h"

namespace {

// Runs `entry` on every open search page running searchId, in the order the
// pages were opened. A copy of the list is walked so that a page opening or
// closing meanwhile cannot upset the walk.
template <class Entry>
void ToSearchPages(Cwynp2pDoc* doc, int32_t searchId, Entry entry) {
    const std::vector<PageWindow*> pages = doc->SearchPages();
    for (PageWindow* page : pages) {
        if (page->SearchId() == searchId) entry(*page);
    }
}

}  // namespace

platform::Guid CAutSearchSink::InterfaceId() {
    return *platform::Guid::Parse("{E2032EC2-A9AC-4ED7-9BDB-EBECACF076F2}");
}

CAutSearchSink::CAutSearchSink(Cwynp2pDoc* doc) : m_pDoc(doc) {
    AddMethod(1, "OnUpdate", [this](int32_t searchId, int32_t resultId) {
        ToSearchPages(m_pDoc, searchId, [&](PageWindow& page) { page.OnResultUpdated(resultId); });
    });
    AddMethod(2, "OnResult", [this](int32_t searchId, int32_t resultId) {
        ToSearchPages(m_pDoc, searchId, [&](PageWindow& page) { page.OnResultAdded(resultId); });
    });
    AddMethod(3, "OnRefresh", [](int32_t) {});
    AddMethod(4, "OnBrowseUpdate", [](int32_t, int32_t, int32_t) {});
    AddMethod(5, "OnProgress", [this](int32_t searchId) {
        ToSearchPages(m_pDoc, searchId, [](PageWindow& page) { page.OnSearchProgress(); });
    });
    AddMethod(6, "OnPaused", [](int32_t) {});
}
