/*
 * Gathers events posted from any thread and fires them in batches on a strand of the io_context.
 * Post records an event under the mutex, merging it with an earlier one of the same key, and posts
 * Arm to the strand once per batch. Arm flushes at once when the interval since the last flush has
 * passed; otherwise it waits on the timer. Flush takes the whole batch under the lock and fires it
 * after releasing the lock. FireNow skips the queue and fires on the calling thread.
 */
#include "engine/core/EventChannel.h"

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <map>
#include <mutex>
#include <utility>

namespace engine {

struct EventChannel::Impl {
    struct Pending {
        platform::DispId id;
        std::vector<int32_t> args;
    };
    using Key = std::pair<platform::DispId, std::vector<int32_t>>;

    Impl(asio::io_context& io, const platform::Guid& iid, std::chrono::milliseconds interval)
        : iid(iid), points({iid}), interval(interval), strand(asio::make_strand(io)), timer(io) {}

    // On the strand.
    void Arm() {
        auto due = lastFlush + interval;
        if (due <= std::chrono::steady_clock::now()) {
            Flush();
            return;
        }
        timer.expires_at(due);
        timer.async_wait(asio::bind_executor(strand, [this](const std::error_code& ec) {
            // A cancelled wait (ec set) fires nothing. The handler holds this, so Impl must
            // outlive every handler still queued on the io_context.
            if (!ec) Flush();
        }));
    }

    void Flush() {
        std::vector<Pending> out;
        {
            std::lock_guard lock(mutex);
            // The batch is taken and scheduled is cleared under one lock, so a Post that arrives
            // while the events below fire starts a new batch instead of being lost. Firing outside
            // the lock lets a sink call Post without deadlocking on this mutex.
            out.swap(pending);
            index.clear();
            scheduled = false;
            lastFlush = std::chrono::steady_clock::now();
        }
        for (Pending& event : out) {
            std::vector<platform::Variant> args(event.args.begin(), event.args.end());
            points.Fire(iid, event.id, std::move(args));
        }
    }

    platform::Guid iid;
    platform::ConnectionPoints points;
    std::chrono::milliseconds interval;
    asio::strand<asio::io_context::executor_type> strand;
    asio::steady_timer timer;

    std::mutex mutex;
    std::vector<Pending> pending;
    // Maps each key to its event's position in pending, so a repeat post updates that event in
    // place and keeps first-posted order.
    std::map<Key, size_t> index;
    bool scheduled = false;
    std::chrono::steady_clock::time_point lastFlush{};
};

EventChannel::EventChannel(asio::io_context& io, const platform::Guid& iid,
                           std::chrono::milliseconds interval)
    : impl_(std::make_unique<Impl>(io, iid, interval)) {}

EventChannel::~EventChannel() = default;

platform::ConnectionPoints& EventChannel::Points() {
    return impl_->points;
}

const platform::Guid& EventChannel::Interface() const {
    return impl_->iid;
}

void EventChannel::FireNow(platform::DispId id, std::vector<platform::Variant> args) {
    impl_->points.Fire(impl_->iid, id, std::move(args));
}

void EventChannel::Post(platform::DispId id, std::vector<int32_t> args, Coalesce mode) {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    // Trace with id 7 and posts {1}, {2}, {1}: PerArguments leaves two events, {1} then {2}.
    // LatestOnly leaves one event, in the first slot, carrying the last {1}.
    Impl::Key key{id, mode == Coalesce::LatestOnly ? std::vector<int32_t>() : args};
    auto found = impl.index.find(key);
    if (found != impl.index.end()) {
        impl.pending[found->second].args = std::move(args);
    } else {
        impl.index.emplace(std::move(key), impl.pending.size());
        impl.pending.push_back({id, std::move(args)});
    }
    // scheduled stays true until Flush runs, so later posts in the same batch only join the queue.
    if (!impl.scheduled) {
        impl.scheduled = true;
        asio::post(impl.strand, [&impl] { impl.Arm(); });
    }
}

}  // namespace engine
