/*
 * Forwards the download update event (dispatch id 1) with its download id to the transfers page,
 * and does nothing while that page is closed.
 */
#include "client/app/CAutDownloadSink.h"

#include "client/app/Cwynp2pDoc.h"

platform::Guid CAutDownloadSink::InterfaceId() {
    return *platform::Guid::Parse("{0BE385A3-85A5-4722-B677-68DAE891FF21}");
}

CAutDownloadSink::CAutDownloadSink(Cwynp2pDoc* doc) : m_pDoc(doc) {
    AddMethod(1, "OnUpdate", [this](int32_t downloadId) {
        if (PageWindow* page = m_pDoc->GetPageWindow(PageSlot::Transfers))
            page->OnDownloadUpdate(downloadId);
    });
}
