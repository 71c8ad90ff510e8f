#include "platform/automation/UiPoster.h"

#include <mutex>

#include "platform/automation/PostedWorkQueue.h"

namespace platform {

namespace {

// Never destroyed: engine threads may still post while the process exits.
struct PosterState {
    std::mutex mutex;
    std::shared_ptr<PostedWorkQueue> queue = std::make_shared<PostedWorkQueue>();
    std::shared_ptr<UiPoster> current = queue;
};

PosterState& State() {
    static PosterState* state = new PosterState;
    return *state;
}

}  // namespace

UiPoster::~UiPoster() = default;

void PostToUi(std::function<void()> work) {
    // Posting under the lock keeps a poster change from leaving work behind
    // in the plain queue or letting new work overtake older work.
    std::lock_guard lock(State().mutex);
    State().current->Post(std::move(work));
}

void SetUiPoster(std::shared_ptr<UiPoster> poster) {
    PosterState& state = State();
    std::lock_guard lock(state.mutex);
    if (!poster) poster = state.queue;
    state.current = poster;
    if (poster == state.queue) return;
    for (auto& work : state.queue->TakeAll()) poster->Post(std::move(work));
}

size_t PumpPostedWork() {
    return State().queue->Pump();
}

size_t WaitAndPumpPostedWork(std::chrono::milliseconds timeout) {
    return State().queue->WaitAndPump(timeout);
}

}  // namespace platform
