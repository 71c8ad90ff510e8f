/*
 * Tests EventChannel coalescing. Events given to Post wait until the channel's io_context runs. A
 * burst then goes out once per distinct argument list, or, with LatestOnly, once per id with the
 * last arguments. Events given to FireNow each arrive. The fixture advises a RecordingSink on
 * kEvents in its constructor and unadvises it in its destructor, draining posted work both times
 * so that no delivery crosses into another test.
 */
#include "engine/core/EventChannel.h"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "EngineTestSupport.h"
#include "platform/automation/UiPoster.h"

using namespace engine;
using engine_test::RecordingSink;

namespace {

const platform::Guid kEvents = *platform::Guid::Parse("{0BE385A3-85A5-4722-B677-68DAE891FF21}");

// The channel's io_context is run by the test itself, so a burst is posted
// completely before the first flush.
class EventChannelTest : public ::testing::Test {
  protected:
    EventChannelTest() {
        engine_test::DrainPostedWork();
        // cookie_ receives the value the destructor needs for Unadvise.
        channel_.Points().Advise(kEvents, &sink_, cookie_);
    }
    ~EventChannelTest() override {
        channel_.Points().Unadvise(kEvents, cookie_);
        engine_test::DrainPostedWork();
    }

    asio::io_context io_;
    EventChannel channel_{io_, kEvents};
    RecordingSink sink_;
    uint32_t cookie_ = 0;
};

}  // namespace

TEST_F(EventChannelTest, ABurstPerArgumentsGoesOutOncePerDistinctArgumentsInFirstOrder) {
    for (int round = 0; round < 1000; ++round)
        for (int32_t id : {7, 3, 9}) channel_.Post(1, {id});
    // The burst is flushed only here: 3000 posts become three events, ordered by each argument's
    // first post.
    engine_test::RunAndDeliver(io_);
    ASSERT_EQ(sink_.events.size(), 3u);
    EXPECT_EQ(sink_.events[0].args.at(0).ToInt32(), 7);
    EXPECT_EQ(sink_.events[1].args.at(0).ToInt32(), 3);
    EXPECT_EQ(sink_.events[2].args.at(0).ToInt32(), 9);
}

TEST_F(EventChannelTest, ABurstLatestOnlyGoesOutOnceWithTheLastArguments) {
    for (int32_t id = 1; id <= 1000; ++id)
        channel_.Post(1, {id}, EventChannel::Coalesce::LatestOnly);
    // LatestOnly keeps one pending event per id, so id 1 keeps only {1000} and id 2 follows as its
    // own event.
    channel_.Post(2, {}, EventChannel::Coalesce::LatestOnly);
    engine_test::RunAndDeliver(io_);
    ASSERT_EQ(sink_.events.size(), 2u);
    EXPECT_EQ(sink_.events[0].id, 1);
    EXPECT_EQ(sink_.events[0].args.at(0).ToInt32(), 1000);
    EXPECT_EQ(sink_.events[1].id, 2);
    EXPECT_TRUE(sink_.events[1].args.empty());
}

TEST_F(EventChannelTest, EventsThatMustAllArriveAreNotCoalesced) {
    for (int32_t id = 1; id <= 50; ++id) channel_.FireNow(2, {1, id});
    // FireNow does not wait on io_, so pumping the platform's posted work is enough for all 50
    // events to arrive in order.
    platform::PumpPostedWork();
    ASSERT_EQ(sink_.events.size(), 50u);
    EXPECT_EQ(sink_.events[49].args.at(1).ToInt32(), 50);
}
