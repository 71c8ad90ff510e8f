#pragma once

#include <cstdint>

#include "platform/automation/Dispatch.h"
#include "platform/automation/Guid.h"
#include "platform/automation/HResult.h"

namespace platform {

// Implemented by automation objects that send events: a client's sink (a
// Dispatch whose members are the event ids) is attached to one event
// interface and called on the user-interface thread.
//
// The attachment does not own the sink: its owner detaches it with Unadvise
// before destroying it. Cookies are never 0.
class ConnectionPointContainer {
  public:
    virtual ~ConnectionPointContainer();

    // CONNECT_E_NOCONNECTION when the object has no such event interface,
    // E_POINTER for a null sink.
    virtual HResult Advise(const Guid& iid, Dispatch* sink, uint32_t& cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not attached to iid.
    virtual HResult Unadvise(const Guid& iid, uint32_t cookie) = 0;
};

// Attach / detach through an object reference; E_NOINTERFACE when the object
// sends no events at all, E_POINTER for a null object.
HResult ConnectionAdvise(const DispatchPtr& source, const Guid& iid, Dispatch* sink,
                         uint32_t& cookie);
HResult ConnectionUnadvise(const DispatchPtr& source, const Guid& iid, uint32_t cookie);

}  // namespace platform
