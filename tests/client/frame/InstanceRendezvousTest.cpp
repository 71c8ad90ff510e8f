/*
 * Tests how a starting client decides whether it is the first copy. Decide is driven through
 * scripted claim, ask and pause moves, which checks the order of steps and the round limit. The
 * other tests use real InstanceRendezvous objects in a ScopedRuntimeFolder under the scratch
 * directory. They check that a later start with the same name makes the first show its window and
 * then ends, and that different or freed names do not clash.
 */
#include "client/frame/InstanceRendezvous.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/support/UiWork.h"
#include "platform/ScopedRuntimeFolder.h"
#include "support/TempPlatformRoot.h"

using Decision = InstanceRendezvous::Decision;

namespace {

// Moves that answer from scripts, one entry per round, and a log of them.
struct ScriptedMoves {
    std::vector<bool> claims, asks;
    std::vector<std::string> log;

    InstanceRendezvous::Moves Moves() {
        return {[this] {
                    log.push_back("claim");
                    // A move whose script has run out answers false. So a default-built
                    // ScriptedMoves acts like a holder that never lets go and never answers.
                    const bool ok = !claims.empty() && claims.front();
                    if (!claims.empty()) claims.erase(claims.begin());
                    return ok;
                },
                [this] {
                    log.push_back("ask");
                    const bool ok = !asks.empty() && asks.front();
                    if (!asks.empty()) asks.erase(asks.begin());
                    return ok;
                },
                [this](std::chrono::milliseconds) { log.push_back("pause"); }};
    }
};

TEST(InstanceRendezvousDecisionTest, TheFirstToClaimRuns) {
    ScriptedMoves moves{{true}, {}, {}};
    EXPECT_EQ(InstanceRendezvous::Decide(moves.Moves()), Decision::First);
    EXPECT_EQ(moves.log, (std::vector<std::string>{"claim"}));
}

TEST(InstanceRendezvousDecisionTest, ALaterStartAsksTheHolderAndEnds) {
    // A failed claim followed by an answered ask ends at once, with no pause.
    ScriptedMoves moves{{false}, {true}, {}};
    EXPECT_EQ(InstanceRendezvous::Decide(moves.Moves()), Decision::AlreadyRunning);
    EXPECT_EQ(moves.log, (std::vector<std::string>{"claim", "ask"}));
}

TEST(InstanceRendezvousDecisionTest, AHolderThatGoesAwayLetsTheNextStartRun) {
    // The holder is ending (or restarting after a crash): it neither
    // answers nor lets go at first.
    ScriptedMoves moves{{false, false, true}, {false, false}, {}};
    // Each round is a claim, then an ask if the claim failed, then a pause if the ask failed as
    // well. The third claim succeeds, so Decide stops there.
    EXPECT_EQ(InstanceRendezvous::Decide(moves.Moves()), Decision::First);
    EXPECT_EQ(moves.log, (std::vector<std::string>{"claim", "ask", "pause", "claim", "ask", "pause",
                                                   "claim"}));
}

TEST(InstanceRendezvousDecisionTest, AHolderThatNeverAnswersIsGivenUpOn) {
    ScriptedMoves moves;
    // With a limit of 3, the last round ends after its ask with no pause. Decide then returns
    // First even though no claim ever succeeded.
    EXPECT_EQ(InstanceRendezvous::Decide(moves.Moves(), 3), Decision::First);
    EXPECT_EQ(moves.log, (std::vector<std::string>{"claim", "ask", "pause", "claim", "ask", "pause",
                                                   "claim", "ask"}));
}

class InstanceRendezvousTest : public testing_support::PlatformTest {
  protected:
    // As a member, the runtime folder is set up before the test body builds any rendezvous and is
    // removed only after them.
    ScopedRuntimeFolder runtime_{machine_.Scratch() / "runtime"};
};

TEST_F(InstanceRendezvousTest, ASecondStartShowsTheFirstsWindowAndEnds) {
    int shown = 0;
    InstanceRendezvous first("KorvanaWYNClass", [&] { ++shown; });
    ASSERT_EQ(first.Join(), Decision::First);

    // The later Join runs inside WhilePumpingUiWork. The shown count reaching 1 proves the first's
    // callback ran during that call, and the later start's own callback must never run.
    const Decision second = testing_support::WhilePumpingUiWork([] {
        InstanceRendezvous later("KorvanaWYNClass",
                                 [] { ADD_FAILURE() << "shown by a second start"; });
        return later.Join();
    });
    EXPECT_EQ(second, Decision::AlreadyRunning);
    EXPECT_EQ(shown, 1);
}

TEST_F(InstanceRendezvousTest, OtherNamesAreOtherClients) {
    InstanceRendezvous first("KorvanaWYNClass", [] {});
    ASSERT_EQ(first.Join(), Decision::First);
    InstanceRendezvous other("My ClientWYNClass", [] {});
    EXPECT_EQ(other.Join(), Decision::First);
}

TEST_F(InstanceRendezvousTest, TheNameIsFreeOnceTheFirstHasGone) {
    {
        InstanceRendezvous first("KorvanaWYNClass", [] {});
        ASSERT_EQ(first.Join(), Decision::First);
    }
    InstanceRendezvous next("KorvanaWYNClass", [] {});
    EXPECT_EQ(next.Join(), Decision::First);
}

}  // namespace
