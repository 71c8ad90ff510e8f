#pragma once

#include <chrono>
#include <future>

#include "platform/automation/UiPoster.h"

namespace testing_support {

// Runs `call` on a thread of its own while this thread runs the work posted
// for the user-interface thread, as a message loop would; `call`'s result.
template <class Call>
auto WhilePumpingUiWork(Call call) {
    auto done = std::async(std::launch::async, call);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        platform::WaitAndPumpPostedWork(std::chrono::milliseconds(5));
    return done.get();
}

}  // namespace testing_support
