/*
 * Tests the process-wide route that takes work to the UI thread. PostToUi queues callables from
 * any thread. PumpPostedWork runs what is queued, in posting order, on the calling thread and
 * returns how many ran. SetUiPoster hands both queued and later work to an installed
 * PostedWorkQueue. Each test derives from PostedWorkTest, so the shared queue is empty and the
 * plain poster is in place before and after it.
 */
#include "platform/automation/UiPoster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "RecordingSink.h"
#include "platform/automation/PostedWorkQueue.h"

using namespace platform;
using automation_test::PostedWorkTest;

namespace {

class UiPosterTest : public PostedWorkTest {};

}  // namespace

TEST_F(UiPosterTest, RunsWorkFromOtherThreadsOnThePumpingThreadInPostingOrder) {
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            PostToUi([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    poster.join();
    EXPECT_TRUE(ran.empty());  // nothing runs until the UI thread pumps
    // All 50 callables run in this one pump on the test thread, which is why the per-item thread
    // ids all match it.
    EXPECT_EQ(PumpPostedWork(), 50u);
    ASSERT_EQ(ran.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
    for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(PumpPostedWork(), 0u);
}

TEST_F(UiPosterTest, WorkPostedWhilePumpingWaitsForTheNextPump) {
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        PostToUi(again);
    };
    PostToUi(again);
    // A pump runs only what was queued when it started, so the repost made during a run waits for
    // the next pump and each call returns 1.
    EXPECT_EQ(PumpPostedWork(), 1u);
    EXPECT_EQ(PumpPostedWork(), 1u);
    EXPECT_EQ(runs, 2);
    // The queued copy posts this no-op instead of itself, and then nothing is left.
    again = [] {};
    // again is captured by reference, so the queued copy posts whatever again holds when it runs;
    // the no-op adds no run, leaving runs at 3.
    while (PumpPostedWork() > 0) {
    }
    EXPECT_EQ(runs, 3);
}

TEST_F(UiPosterTest, WaitingPumpWakesForWorkFromAnotherThread) {
    bool ran = false;
    std::thread poster([&] { PostToUi([&] { ran = true; }); });
    size_t count = 0;
    // The bound only keeps a broken build from hanging; the post wakes the wait.
    while (count == 0) count = WaitAndPumpPostedWork(std::chrono::seconds(30));
    poster.join();
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(ran);
}

TEST_F(UiPosterTest, AnInstalledPosterReceivesWaitingWorkFirstThenNewWork) {
    std::vector<int> order;
    PostToUi([&] { order.push_back(1); });
    PostToUi([&] { order.push_back(2); });
    auto loop = std::make_shared<PostedWorkQueue>();
    SetUiPoster(loop);
    PostToUi([&] { order.push_back(3); });
    // Installing the poster moved items 1 and 2 into loop ahead of item 3, so one loop->Pump runs
    // all three in order.
    EXPECT_EQ(PumpPostedWork(), 0u);  // the plain queue gave everything away
    EXPECT_EQ(loop->Pump(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // With the poster removed, new work goes back to the plain queue, and loop finds nothing to
    // pump.
    SetUiPoster(nullptr);
    PostToUi([&] { order.push_back(4); });
    EXPECT_EQ(loop->Pump(), 0u);
    EXPECT_EQ(PumpPostedWork(), 1u);
    EXPECT_EQ(order.back(), 4);
}
