/*
 * Tests ConnectionPoints through an EventSource that offers two event interfaces. Sinks attach
 * with Advise and get a nonzero cookie for each connection. Fire, called here from the test thread
 * or another thread, only queues posted work; sinks are called when the fixture pumps that work on
 * the test thread. The cases cover which interface ids and sinks are accepted, ordering across
 * many fires, and delivery when a sink is detached, attached late, detached by another sink's
 * handler or throwing, and when the source is destroyed.
 */
#include "platform/automation/ConnectionPoints.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "RecordingSink.h"
#include "platform/automation/AutomationObject.h"

using namespace platform;
using automation_test::PostedWorkTest;
using automation_test::RecordingSink;

namespace {

const Guid kNetworkEvents = *Guid::Parse("{7468213E-010E-4EC6-A17D-642E909BA7EC}");
const Guid kShareEvents = *Guid::Parse("{284477E4-A7CB-4055-9E1B-0EA7CBA28945}");
const Guid kOtherEvents = *Guid::Parse("{0BE385A3-85A5-4722-B677-68DAE891FF21}");

// Only the network and share ids are given to ConnectionPoints, which leaves kOtherEvents for
// showing that Advise refuses an interface it lacks.
class EventSource : public AutomationObject, public ConnectionPoints {
  public:
    EventSource() : ConnectionPoints({kNetworkEvents, kShareEvents}) {}
};

class ConnectionPointsTest : public PostedWorkTest {
  protected:
    // A failed Advise fails the test through EXPECT_EQ and returns cookie 0.
    uint32_t Attach(RecordingSink& sink, const Guid& iid = kNetworkEvents) {
        uint32_t cookie = 0;
        EXPECT_EQ(ConnectionAdvise(source_, iid, &sink, cookie), S_OK);
        return cookie;
    }

    // Held by shared_ptr so a test can destroy the source while its events are still queued.
    std::shared_ptr<EventSource> source_ = std::make_shared<EventSource>();
};

}  // namespace

TEST_F(ConnectionPointsTest, AttachesOnlyToItsInterfacesWithDistinctCookies) {
    RecordingSink a, b;
    uint32_t first = Attach(a);
    uint32_t second = Attach(b, kShareEvents);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);

    // A sentinel: both refused Advise calls must leave cookie unchanged.
    uint32_t cookie = 77;
    EXPECT_EQ(source_->Advise(kOtherEvents, &a, cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(source_->Advise(kNetworkEvents, nullptr, cookie), E_POINTER);
    EXPECT_EQ(cookie, 77u);

    // Cookies are kept per interface, so the network cookie is unknown to the share interface, and
    // cookie 0 is refused.
    EXPECT_EQ(source_->Unadvise(kShareEvents, first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(source_->Unadvise(kNetworkEvents, 0), CONNECT_E_NOCONNECTION);
    EXPECT_TRUE(source_->HasSinks(kNetworkEvents));
    EXPECT_EQ(ConnectionUnadvise(source_, kNetworkEvents, first), S_OK);
    EXPECT_FALSE(source_->HasSinks(kNetworkEvents));
    // Releasing the same cookie a second time fails.
    EXPECT_EQ(ConnectionUnadvise(source_, kNetworkEvents, first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(source_->Unadvise(kShareEvents, second), S_OK);

    // Objects without events, and no object at all.
    class Plain : public AutomationObject {};
    // An object that is not a ConnectionPoints answers E_NOINTERFACE, and a null object answers
    // E_POINTER.
    EXPECT_EQ(ConnectionAdvise(std::make_shared<Plain>(), kNetworkEvents, &a, cookie),
              E_NOINTERFACE);
    EXPECT_EQ(ConnectionAdvise(nullptr, kNetworkEvents, &a, cookie), E_POINTER);
}

TEST_F(ConnectionPointsTest, EventsFiredOnAnotherThreadArriveOnThePumpingThreadInOrder) {
    RecordingSink home, second, shared;
    Attach(home);
    Attach(second);
    Attach(shared, kShareEvents);

    // Fires 20 numbered network events and one share event with no arguments; join ensures all are
    // queued before the checks.
    std::thread engine([&] {
        for (int32_t i = 1; i <= 20; ++i) source_->Fire(kNetworkEvents, 1, {i});
        source_->Fire(kShareEvents, 2, {});
    });
    engine.join();
    // Fire delivered nothing on the engine thread; delivery waits for PumpPostedWork.
    EXPECT_TRUE(home.events.empty());
    PumpPostedWork();

    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 20; ++i) expected.push_back(i);
    EXPECT_EQ(home.FirstArguments(), expected);
    EXPECT_EQ(second.FirstArguments(), expected);
    for (const auto& event : home.events) {
        EXPECT_EQ(event.id, 1);
        // Each recorded event must have run on the pumping test thread, not on the engine thread.
        EXPECT_EQ(event.thread, std::this_thread::get_id());
    }
    ASSERT_EQ(shared.events.size(), 1u);
    EXPECT_EQ(shared.events[0].id, 2);
    EXPECT_TRUE(shared.events[0].args.empty());
}

TEST_F(ConnectionPointsTest, DetachedSinksGetNothingMoreEvenWhenItWasAlreadyPosted) {
    RecordingSink kept;
    auto deleted = std::make_unique<RecordingSink>();
    uint32_t keptCookie = Attach(kept);
    uint32_t deletedCookie = Attach(*deleted);
    std::thread engine([&] {
        for (int32_t i = 1; i <= 3; ++i) source_->Fire(kNetworkEvents, 1, {i});
    });
    engine.join();
    // Both sinks are detached after the three events were queued but before any was pumped.
    ASSERT_EQ(source_->Unadvise(kNetworkEvents, keptCookie), S_OK);
    ASSERT_EQ(source_->Unadvise(kNetworkEvents, deletedCookie), S_OK);
    deleted.reset();  // the client deletes a sink right after detaching it
    // The three queued items still run, but each finds no attached sink, so neither the kept sink
    // nor the freed one is called.
    EXPECT_EQ(PumpPostedWork(), 3u);
    EXPECT_TRUE(kept.events.empty());
}

TEST_F(ConnectionPointsTest, ASinkAttachedAfterAnEventWasFiredDoesNotGetIt) {
    RecordingSink early, late;
    Attach(early);
    source_->Fire(kNetworkEvents, 1, {int32_t{1}});
    // late misses event 1 and gets event 2: a fire reaches only sinks attached when it was called
    // and still attached when it is delivered.
    Attach(late);
    source_->Fire(kNetworkEvents, 1, {int32_t{2}});
    PumpPostedWork();
    EXPECT_EQ(early.FirstArguments(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(late.FirstArguments(), (std::vector<int32_t>{2}));
}

TEST_F(ConnectionPointsTest, ASinkDetachedByAnEarlierSinksHandlerIsSkipped) {
    RecordingSink first;
    auto second = std::make_unique<RecordingSink>();
    RecordingSink third;
    Attach(first);
    uint32_t secondCookie = Attach(*second);
    Attach(third);
    // While one event is being delivered, first's handler detaches and frees second, so delivery
    // must check attachment again before each later sink.
    first.onEvent = [&](std::vector<Variant>&) {
        if (!second) return;
        source_->Unadvise(kNetworkEvents, secondCookie);
        second.reset();
    };
    source_->Fire(kNetworkEvents, 1, {int32_t{1}});
    PumpPostedWork();
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_FALSE(second);
    // third still receives the event after second was removed during the same delivery.
    EXPECT_EQ(third.events.size(), 1u);
}

TEST_F(ConnectionPointsTest, EventsOfADestroyedSourceAreDropped) {
    RecordingSink sink;
    Attach(sink);
    source_->Fire(kNetworkEvents, 1, {int32_t{1}});
    // The queued item outlives the source; pumping runs that one item but delivers nothing.
    source_.reset();
    EXPECT_EQ(PumpPostedWork(), 1u);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(ConnectionPointsTest, ByReferenceArgumentsAreFreshSlotsHoldingTheFiredValue) {
    RecordingSink first, second;
    Attach(first);
    Attach(second);
    // first overwrites its by-reference slot; second must still see the fired text, so each sink
    // gets its own slot.
    first.onEvent = [](std::vector<Variant>& args) { args[1].Store("changed"); };
    {
        // packet is changed and goes out of scope before pumping, so the event must carry the
        // value it had at Fire while still marking the argument as by reference.
        Variant packet("GNUTELLA CONNECT/0.6");
        source_->Fire(kNetworkEvents, 6, {int32_t{3}, Variant::Ref(&packet)});
        packet = "gone";
    }
    PumpPostedWork();
    for (RecordingSink* sink : {&first, &second}) {
        ASSERT_EQ(sink->events.size(), 1u);
        EXPECT_EQ(sink->events[0].byRef, (std::vector<bool>{false, true}));
        EXPECT_EQ(sink->events[0].args[1], Variant("GNUTELLA CONNECT/0.6"));
    }
}

TEST_F(ConnectionPointsTest, ASinkThatThrowsDoesNotKeepOthersFromTheEvent) {
    RecordingSink faulty, healthy;
    Attach(faulty);
    Attach(healthy);
    // The sink's exception is contained, so healthy still receives both events in order.
    faulty.onEvent = [](std::vector<Variant>&) { throw std::runtime_error("sink fault"); };
    source_->Fire(kNetworkEvents, 1, {int32_t{1}});
    source_->Fire(kNetworkEvents, 1, {int32_t{2}});
    PumpPostedWork();
    EXPECT_EQ(healthy.FirstArguments(), (std::vector<int32_t>{1, 2}));
}
