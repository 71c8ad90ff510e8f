#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/automation/UiPoster.h"

namespace platform {

// A thread-safe first-in first-out queue of work that one thread runs.
class PostedWorkQueue : public UiPoster {
  public:
    void Post(std::function<void()> work) override;

    // Runs the items waiting when the call starts, one at a time and without
    // holding the lock, so work may post more work (it runs next time).
    size_t Pump();
    // Waits for work up to timeout, then pumps.
    size_t WaitAndPump(std::chrono::milliseconds timeout);

    // Removes and returns everything waiting, in order.
    std::deque<std::function<void()>> TakeAll();

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

}  // namespace platform
