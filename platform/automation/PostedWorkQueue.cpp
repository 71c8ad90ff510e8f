/*
 * Guards one deque of work with one mutex. Post appends and wakes waiters. Pump fixes a count of
 * items first, then takes them one at a time under the lock. TakeAll empties the deque so its work
 * can be handed to another poster.
 */
#include "platform/automation/PostedWorkQueue.h"

#include <utility>

namespace platform {

void PostedWorkQueue::Post(std::function<void()> work) {
    // Empty functions are dropped, so Pump never calls an empty std::function.
    if (!work) return;
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    // The notify comes after the unlock, so a woken waiter does not block on the mutex at once.
    posted_.notify_all();
}

size_t PostedWorkQueue::Pump() {
    size_t waiting;
    {
        std::lock_guard lock(mutex_);
        waiting = work_.size();
    }
    size_t ran = 0;
    for (; ran < waiting; ++ran) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // Another thread may have taken the work meanwhile.
            if (work_.empty()) break;
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
    return ran;
}

size_t PostedWorkQueue::WaitAndPump(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // The predicate rides out spurious wakeups. On timeout Pump still runs and returns 0 when
        // nothing is waiting.
        posted_.wait_for(lock, timeout, [this] { return !work_.empty(); });
    }
    return Pump();
}

std::deque<std::function<void()>> PostedWorkQueue::TakeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(work_, {});
}

}  // namespace platform
