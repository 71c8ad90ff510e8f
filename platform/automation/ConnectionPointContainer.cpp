#include "platform/automation/ConnectionPointContainer.h"

namespace platform {

// Defined here so every module shares the platform library's type
// information: a container made in a module is found from the program.
ConnectionPointContainer::~ConnectionPointContainer() = default;

namespace {

HResult FindContainer(const DispatchPtr& source, ConnectionPointContainer*& container) {
    if (!source) return E_POINTER;
    container = dynamic_cast<ConnectionPointContainer*>(source.get());
    return container ? S_OK : E_NOINTERFACE;
}

}  // namespace

HResult ConnectionAdvise(const DispatchPtr& source, const Guid& iid, Dispatch* sink,
                         uint32_t& cookie) {
    ConnectionPointContainer* container = nullptr;
    HResult hr = FindContainer(source, container);
    return Succeeded(hr) ? container->Advise(iid, sink, cookie) : hr;
}

HResult ConnectionUnadvise(const DispatchPtr& source, const Guid& iid, uint32_t cookie) {
    ConnectionPointContainer* container = nullptr;
    HResult hr = FindContainer(source, container);
    return Succeeded(hr) ? container->Unadvise(iid, cookie) : hr;
}

}  // namespace platform
