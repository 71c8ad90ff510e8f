#include "client/frame/InTrayState.h"

#include <gtest/gtest.h>

namespace {

using Close = InTrayState::CloseAction;

TEST(InTrayStateTest, WithTrayOnCloseTheFirstCloseOnlyMinimises) {
    InTrayState state;
    EXPECT_EQ(state.OnCloseRequest(true), Close::MinimiseInstead);
    EXPECT_TRUE(state.InTray());
    // Brought back from the taskbar rather than the tray menu: still in tray.
    EXPECT_EQ(state.OnCloseRequest(true), Close::Close);
}

TEST(InTrayStateTest, AfterRestoreFromTheTrayTheNextCloseMinimisesAgain) {
    InTrayState state;
    EXPECT_EQ(state.OnCloseRequest(true), Close::MinimiseInstead);
    EXPECT_TRUE(state.OnMinimised(true, true));
    state.OnRestore();
    EXPECT_FALSE(state.InTray());
    EXPECT_EQ(state.OnCloseRequest(true), Close::MinimiseInstead);
}

TEST(InTrayStateTest, WithoutTrayOnCloseEveryCloseCloses) {
    InTrayState state;
    EXPECT_EQ(state.OnCloseRequest(false), Close::Close);
    EXPECT_FALSE(state.InTray());
}

TEST(InTrayStateTest, MinimisingHidesOnlyWithTrayOnMinAndATrayToHoldTheWindow) {
    struct Case {
        bool trayOnMin, trayAvailable, hides;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        InTrayState state;
        EXPECT_EQ(state.OnMinimised(c.trayOnMin, c.trayAvailable), c.hides);
        EXPECT_EQ(state.InTray(), c.hides);
    }
}

TEST(InTrayStateTest, AWindowInTheTrayClosesOnTheNextCloseRequest) {
    // TrayOnMin sent it to the tray; a close from there (e.g. the taskbar's
    // window menu) ends the client even with TrayOnClose.
    InTrayState state;
    EXPECT_TRUE(state.OnMinimised(true, true));
    EXPECT_EQ(state.OnCloseRequest(true), Close::Close);
}

}  // namespace
