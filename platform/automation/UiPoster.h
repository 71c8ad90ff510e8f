#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

// The process-wide way to run work on the user-interface thread. The
// engine's own threads hand every event over with PostToUi; the UI thread
// runs posted work one item at a time in posting order.
//
// Until a message loop installs its own poster, work waits in a plain queue
// that the UI thread empties with PumpPostedWork / WaitAndPumpPostedWork.
class UiPoster {
  public:
    virtual ~UiPoster();
    // Called from any thread, under the lock that orders all posting: it
    // must only queue the work (never run it, block or post itself).
    virtual void Post(std::function<void()> work) = 0;
};

// Queues work for the UI thread. Safe from any thread.
void PostToUi(std::function<void()> work);

// Replaces the poster (null restores the plain queue). Work still waiting in
// the plain queue is handed to the new poster first, in order, so nothing
// posted before a message loop starts is lost.
void SetUiPoster(std::shared_ptr<UiPoster> poster);

// Runs the work waiting in the plain queue (not work posted while it runs,
// which waits for the next call) and returns how many items ran.
size_t PumpPostedWork();

// Waits until work is waiting in the plain queue or the timeout passes, then
// runs what is waiting. Returns how many items ran.
size_t WaitAndPumpPostedWork(std::chrono::milliseconds timeout);

}  // namespace platform
