/*
 * Registers handlers under dispatch ids 1 and 4 to 7. Only OnChange does any work: it ignores its
 * argument and refreshes the home page if that page is open.
 */
#include "client/app/CAutNetworkSink.h"

#include "client/app/Cwynp2pDoc.h"

using platform::Variant;

platform::Guid CAutNetworkSink::InterfaceId() {
    return *platform::Guid::Parse("{7468213E-010E-4EC6-A17D-642E909BA7EC}");
}

CAutNetworkSink::CAutNetworkSink(Cwynp2pDoc* doc) : m_pDoc(doc) {
    AddMethod(1, "OnChange", [this](int32_t) {
        if (PageWindow* home = m_pDoc->GetPageWindow(PageSlot::Home)) home->OnNetworkChange();
    });
    // Ids 2 and 3 are not registered here.
    AddMethod(4, "OnAuthenticate", [](int32_t) {});
    AddMethod(5, "OnChallenge", [](int32_t, std::string) {});
    AddMethod(6, "OnPacketIncoming2",
              [](int32_t, bool, uint32_t, int32_t, Variant&, int32_t, bool, int32_t) {});
    AddMethod(7, "OnPacketOutgoing2",
              [](int32_t, bool, uint32_t, int32_t, Variant&, int32_t, bool) {});
}
