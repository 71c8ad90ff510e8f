/*
 * Keeps the event sinks of an object and delivers fired events to them on the UI thread. Advise,
 * Unadvise and HasSinks work on a State guarded by its mutex. Fire snapshots the arguments and the
 * next cookie, then posts a task that holds State only weakly, so destroying the object drops
 * pending events. Deliver picks the sinks attached before the firing and calls each one outside
 * the lock.
 */
#include "platform/automation/ConnectionPoints.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/automation/UiPoster.h"

namespace platform {

struct ConnectionPoints::State {
    struct Attachment {
        Guid iid;
        Dispatch* sink;
    };

    mutable std::mutex mutex;
    std::set<Guid> interfaces;
    // By cookie, which is also the order of attaching.
    std::map<uint32_t, Attachment> sinks;
    // Cookies start at 1 and only grow, so 0 is never handed out, and comparing a cookie tells
    // whether its sink was attached before a given firing.
    uint32_t nextCookie = 1;

    // Runs on the UI thread.
    void Deliver(const Guid& iid, DispId id, const std::vector<Variant>& values,
                 const std::vector<bool>& byRef, uint32_t firstLater) {
        std::vector<uint32_t> cookies;
        {
            std::lock_guard lock(mutex);
            // Cookies at or above firstLater were attached after Fire ran. Example: with sinks 1
            // and 2 attached, Fire records 3, and a sink attached before delivery gets 3 and is
            // skipped.
            for (const auto& [cookie, attachment] : sinks)
                if (cookie < firstLater && attachment.iid == iid) cookies.push_back(cookie);
        }
        for (uint32_t cookie : cookies) {
            Dispatch* sink = nullptr;
            {
                // An earlier sink's handler may have detached this one.
                std::lock_guard lock(mutex);
                auto found = sinks.find(cookie);
                if (found == sinks.end()) continue;
                sink = found->second.sink;
            }
            // Each sink gets its own copy of the values, so what one sink writes through a
            // by-reference slot is not seen by the next.
            std::vector<Variant> slots = values;
            std::vector<Variant> args;
            args.reserve(values.size());
            for (size_t i = 0; i < slots.size(); ++i)
                args.push_back(byRef[i] ? Variant::Ref(&slots[i]) : slots[i]);
            // Events return nothing; a sink that fails or throws only misses this event.
            try {
                sink->Invoke(id, InvokeKind::Method, args, nullptr);
            } catch (...) {
            }
        }
    }
};

ConnectionPoints::ConnectionPoints(std::initializer_list<Guid> interfaces)
    : state_(std::make_shared<State>()) {
    state_->interfaces.insert(interfaces.begin(), interfaces.end());
}

ConnectionPoints::~ConnectionPoints() = default;

HResult ConnectionPoints::Advise(const Guid& iid, Dispatch* sink, uint32_t& cookie) {
    std::lock_guard lock(state_->mutex);
    if (!state_->interfaces.count(iid)) return CONNECT_E_NOCONNECTION;
    if (!sink) return E_POINTER;
    cookie = state_->nextCookie++;
    state_->sinks[cookie] = {iid, sink};
    return S_OK;
}

HResult ConnectionPoints::Unadvise(const Guid& iid, uint32_t cookie) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->sinks.find(cookie);
    if (found == state_->sinks.end() || found->second.iid != iid) return CONNECT_E_NOCONNECTION;
    state_->sinks.erase(found);
    return S_OK;
}

bool ConnectionPoints::HasSinks(const Guid& iid) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->sinks)
        if (entry.second.iid == iid) return true;
    return false;
}

void ConnectionPoints::Fire(const Guid& iid, DispId id, std::vector<Variant> args) {
    if (!HasSinks(iid)) return;
    uint32_t firstLater;
    {
        std::lock_guard lock(state_->mutex);
        firstLater = state_->nextCookie;
    }
    // The event outlives the caller's by-reference slots: keep their values.
    std::vector<bool> byRef(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        byRef[i] = args[i].IsByRef();
        // The caller's referenced slot may be gone when the UI thread runs, so its current value
        // is copied now, and the flag says to pass it by reference again.
        if (byRef[i]) args[i] = Variant(args[i].Deref());
    }
    PostToUi([weak = std::weak_ptr<State>(state_), iid, id, values = std::move(args),
              byRef = std::move(byRef), firstLater] {
        if (auto state = weak.lock()) state->Deliver(iid, id, values, byRef, firstLater);
    });
}

}  // namespace platform
