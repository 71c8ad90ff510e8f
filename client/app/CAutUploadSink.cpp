/*
 * Accepts the upload update event, dispatch id 1, and ignores its argument.
 */
#include "client/app/CAutUploadSink.h"

platform::Guid CAutUploadSink::InterfaceId() {
    return *platform::Guid::Parse("{CB971AC0-6408-40DA-A540-92F9F256F51F}");
}

CAutUploadSink::CAutUploadSink(Cwynp2pDoc* doc) : m_pDoc(doc) {
    AddMethod(1, "OnUpdate", [](int32_t) {});
}
