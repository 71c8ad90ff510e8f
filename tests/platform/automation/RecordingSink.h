#pragma once

#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation/Dispatch.h"
#include "platform/automation/UiPoster.h"
#include "platform/automation/Variant.h"

namespace automation_test {

// An event sink that records what reaches it and on which thread.
class RecordingSink : public platform::Dispatch {
  public:
    struct Event {
        platform::DispId id;
        std::vector<platform::Variant> args;  // values, read through references
        std::vector<bool> byRef;
        std::thread::id thread;
    };

    platform::HResult Invoke(platform::DispId id, platform::InvokeKind,
                             std::vector<platform::Variant>& args, platform::Variant*) override {
        Event event{id, {}, {}, std::this_thread::get_id()};
        for (const platform::Variant& arg : args) {
            event.args.push_back(arg.Deref());
            event.byRef.push_back(arg.IsByRef());
        }
        events.push_back(event);
        if (onEvent) onEvent(args);
        return platform::S_OK;
    }

    std::vector<int32_t> FirstArguments() const {
        std::vector<int32_t> values;
        for (const Event& event : events) values.push_back(event.args.at(0).ToInt32());
        return values;
    }

    std::vector<Event> events;
    std::function<void(std::vector<platform::Variant>&)> onEvent;
};

// Posted work is process-wide: each test starts and ends with the plain
// poster and nothing waiting in it.
inline void DrainPostedWork() {
    platform::SetUiPoster(nullptr);
    while (platform::PumpPostedWork() > 0) {
    }
}

class PostedWorkTest : public ::testing::Test {
  protected:
    PostedWorkTest() { DrainPostedWork(); }
    ~PostedWorkTest() override { DrainPostedWork(); }
};

}  // namespace automation_test
