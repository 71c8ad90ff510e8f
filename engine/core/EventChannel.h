#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/automation/ConnectionPoints.h"
#include "platform/automation/Guid.h"
#include "platform/automation/Variant.h"

namespace asio {
class io_context;
}

namespace engine {

// One event interface of an engine object: its sinks, and the firing of
// events to them on the UI thread without flooding it. Coalesced events
// wait until at least the interval has passed since the previous flush;
// then everything gathered goes out in one flush, in first-posted order,
// once per distinct argument list (or once per event id, with the latest
// arguments, for events whose receivers only look at "something changed").
//
// Safe from any thread. The channel must be destroyed after the threads
// running the io_context have stopped.
class EventChannel {
  public:
    enum class Coalesce { PerArguments, LatestOnly };
    static constexpr std::chrono::milliseconds kInterval{250};

    EventChannel(asio::io_context& io, const platform::Guid& iid,
                 std::chrono::milliseconds interval = kInterval);
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    platform::ConnectionPoints& Points();
    const platform::Guid& Interface() const;

    // Fires at once (events every one of which matters, such as new results).
    void FireNow(platform::DispId id, std::vector<platform::Variant> args);
    // Fires with the next flush.
    void Post(platform::DispId id, std::vector<int32_t> args,
              Coalesce mode = Coalesce::PerArguments);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
