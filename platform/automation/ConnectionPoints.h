#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/automation/ConnectionPointContainer.h"
#include "platform/automation/Variant.h"

namespace platform {

// The sinks of an event-sending object, per event interface, and the firing
// of events to them. An engine object derives from it (or embeds it and
// forwards Advise / Unadvise).
//
// Fire may be called on any thread; the event is posted to the UI thread
// (PostToUi) and delivered there in firing order. The sinks are looked up
// when the event is delivered, so a sink detached meanwhile never receives
// it, nor does one attached after the event was fired; destroying this
// object drops its undelivered events. Events carry no result back: a
// by-reference argument is a slot holding the value the argument had when
// the event was fired, fresh for each sink.
class ConnectionPoints : public ConnectionPointContainer {
  public:
    explicit ConnectionPoints(std::initializer_list<Guid> interfaces);
    ~ConnectionPoints() override;
    ConnectionPoints(const ConnectionPoints&) = delete;
    ConnectionPoints& operator=(const ConnectionPoints&) = delete;

    HResult Advise(const Guid& iid, Dispatch* sink, uint32_t& cookie) override;
    HResult Unadvise(const Guid& iid, uint32_t cookie) override;

    // Whether anything listens on iid now (work for an event can be skipped).
    bool HasSinks(const Guid& iid) const;

    // Calls method id of every sink on iid, on the UI thread. Arguments in
    // natural order.
    void Fire(const Guid& iid, DispId id, std::vector<Variant> args);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
