/*
 * Forwards the share update event (id 1, argument ignored) and the reload event (id 2, no
 * arguments) to the shared files page, and skips either one while that page is closed.
 */
#include "client/app/CAutShareSink.h"

#include "client/app/Cwynp2pDoc.h"

platform::Guid CAutShareSink::InterfaceId() {
    return *platform::Guid::Parse("{284477E4-A7CB-4055-9E1B-0EA7CBA28945}");
}

CAutShareSink::CAutShareSink(Cwynp2pDoc* doc) : m_pDoc(doc) {
    AddMethod(1, "OnUpdate", [this](int32_t) {
        if (PageWindow* page = m_pDoc->GetPageWindow(PageSlot::Shared)) page->OnSharedFilesUpdate();
    });
    AddMethod(2, "OnReload", [this] {
        if (PageWindow* page = m_pDoc->GetPageWindow(PageSlot::Shared)) page->OnSharedFilesReload();
    });
}
