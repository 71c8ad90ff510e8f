/*
 * Tests the home page view, which shows network status. The fixture builds the view, gives the
 * page its status function, runs the first update and loads the page. Node and Lists program the
 * fake engine's network object so numbered calls return each node's status, mode, address, port
 * and text, or the two node-id arrays and a mode. A network change event, or a direct Refresh,
 * reads these once and caches node lists and cache figures. Commands answer from that cache
 * through the page's SetData or call the engine directly.
 */
#include "client/pages/CViewConnect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/support/PageTest.h"
#include "platform/Format.h"
#include "platform/automation/Date.h"

using platform::Variant;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::Int;

class CViewConnectTest : public testing_support::PageTest {
  protected:
    // The status function is defined before the page is loaded, so the timer's calls have
    // something to reach.
    CViewConnectTest() : view_(*doc, browser) {
        page->Define("GetNetworkStatusFunction");
        view_.OnInitialUpdate();
        LoadPage();
    }

    // A node as the engine reports it.
    void Node(int32_t id, int32_t status, int32_t mode, const char* address, int32_t port,
              const char* text = "") {
        // Answers are keyed by call number and node id, so several nodes can be set up side by
        // side.
        auto& network = engine.Network();
        network.ReturnsFor(2, {Int(id)}, Int(status));
        network.ReturnsFor(4, {Int(id)}, Int(mode));
        network.ReturnsFor(5, {Int(id)}, Variant(platform::ParseIPv4(address)));
        network.ReturnsFor(6, {Int(id)}, Int(port));
        network.ReturnsFor(43, {Int(id)}, Variant(text));
    }
    void Lists(std::vector<int32_t> first, std::vector<int32_t> second, int32_t mode = 0) {
        // Two node-id arrays and a mode. With mode 3 the second array is left out of the connected
        // nodes.
        engine.Network().Returns(1, Variant(first));
        engine.Network().Returns(38, Variant(second));
        engine.Network().Returns(3, Int(mode));
    }
    // Sends a command and returns what it answered through "SetData".
    std::vector<std::string> Ask(const std::vector<std::string>& tokens) {
        // Earlier calls are cleared so that only this command's replies come back.
        page->calls.clear();
        Send(tokens);
        return page->SetDataItems();
    }

    CViewConnect view_;
};

TEST_F(CViewConnectTest, FirstUpdateOpensTheHomePageWithItsStatusTimer) {
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Home), &view_);
    EXPECT_EQ(browser.windowText, "Home");
    ASSERT_EQ(browser.navigations.size(), 1u);
    EXPECT_TRUE(browser.navigations[0].ends_with("/Gui/Templates/home.html"));
    // The status timer has id 1 and an interval of 1000.
    EXPECT_EQ(browser.timers, (std::map<uint32_t, uint32_t>{{1, 1000}}));

    view_.OnDestroy();
    EXPECT_TRUE(browser.timers.empty());
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Home), &view_);  // never closed while running
}

TEST_F(CViewConnectTest, TimerAsksThePageOnlyWhileActiveAndFocused) {
    struct Case {
        bool active, focused, asked;
    } const cases[] = {
        {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    // The focus state comes from browser events; whether the window is active comes from the fake
    // main window.
    for (const Case& c : cases) {
        mainWindow.active = c.active;
        c.focused ? browser.FireSetFocus() : browser.FireKillFocus();
        page->calls.clear();
        browser.FireTimer(1);
        // The page is asked only when the window is both active and focused.
        EXPECT_EQ(page->CallsTo("GetNetworkStatusFunction").size(), c.asked ? 1u : 0u)
            << c.active << c.focused;
    }
    browser.FireSetFocus();
    // With no main window the timer asks nothing, even while focused.
    app.SetMainWindow(nullptr);
    page->calls.clear();
    browser.FireTimer(1);
    EXPECT_THAT(page->calls, IsEmpty());
}

TEST_F(CViewConnectTest, NodeListsComeFromTheLastNetworkChange) {
    Node(1, 2, 2, "10.0.0.1", 6346);                    // Gnutella ultrapeer
    Node(2, 2, 4, "10.0.0.2", 6347);                    // Gnutella2 hub
    Node(3, 1, 1, "10.0.0.3", 6348, "Connecting <b>");  // known, not connected
    Node(4, 2, 9, "10.0.0.4", 6349);                    // connected, unknown mode: not listed
    Node(5, 2, 5, "10.0.0.5", 6350);                    // Gnutella2 child, second list
    // Node 3 is in both arrays, node 4 has a mode that is not listed, and node 5 is only in the
    // second array.
    Lists({1, 2, 3, 4}, {1, 3, 5});
    // <NodeIP> becomes address:port and <NodeID> the id, and the row template repeats once per
    // node with nothing between.
    const std::string row = "[<NodeIP>#<NodeID>]";

    // Before the first network change every list is empty.
    EXPECT_THAT(Ask({"GetConnectedNodes", row, "t"}), ElementsAre("t|SEPERATOR|"));
    EXPECT_THAT(Ask({"GetKnownNodes", "<NodeIP>;", "t"}), ElementsAre("t|SEPERATOR|"));

    // The network change event triggers the refresh that fills the lists.
    engine.Network().FireEvent(1, {Int(0)});

    EXPECT_THAT(Ask({"GetConnectedNodes", row, "t"}),
                ElementsAre("t|SEPERATOR|[10.0.0.1:6346#1][10.0.0.2:6347#2][10.0.0.5:6350#5]"));
    // Mode 2 goes to the G1 list, and modes 4 and 5 go to the G2 list.
    EXPECT_THAT(Ask({"GetConnectedG1Nodes", row, "g1"}),
                ElementsAre("g1|SEPERATOR|[10.0.0.1:6346#1]"));
    EXPECT_THAT(Ask({"GetConnectedG2Nodes", row, "g2"}),
                ElementsAre("g2|SEPERATOR|[10.0.0.2:6347#2][10.0.0.5:6350#5]"));
    // Listed in both arrays and not connected: known twice. The engine's text is escaped.
    EXPECT_THAT(Ask({"GetKnownNodes", "<NodeIP>;", "k"}),
                ElementsAre("k|SEPERATOR|10.0.0.3:6348 Connecting &lt;b&gt;;"
                            "10.0.0.3:6348 Connecting &lt;b&gt;;"));

    // Requests answer from the last refresh, without asking the engine.
    engine.ClearLog();
    // This Ask's reply is not checked; only the absence of engine calls matters.
    Ask({"GetConnectedNodes", row, "t"});
    EXPECT_THAT(engine.LogLines(), IsEmpty());
}

TEST_F(CViewConnectTest, ModeThreeLeavesTheSecondListOutOfTheConnectedNodes) {
    Node(1, 2, 2, "10.0.0.1", 6346);
    Node(5, 2, 5, "10.0.0.5", 6350);
    Lists({1}, {5}, 3);
    // Refresh is called directly instead of through an event.
    view_.Refresh();
    EXPECT_THAT(Ask({"GetConnectedNodes", "<NodeIP> ", "t"}),
                ElementsAre("t|SEPERATOR|10.0.0.1:6346 "));
}

TEST_F(CViewConnectTest, CacheInfo) {
    // Before any refresh the cache info is 0%.
    EXPECT_THAT(Ask({"GetCacheInfo", "c"}), ElementsAre("c|SEPERATOR|0%"));
    struct Case {
        int32_t count, total;
        const char* info;
    } const cases[] = {
        {5, 0, "100%"}, {0, 0, "100%"},    {8, 8, "100%"},
        {0, 5, "0%"},   {1, 3, "33.33 %"}, {1, 8, "12.50 %"},
    };
    // Node lists are emptied so Refresh has only cache figures to read.
    Lists({}, {});
    // A count at or above the total, or a zero total, gives 100%. A zero count with a nonzero
    // total gives 0%. Otherwise the percentage has two decimals and a space before %, for example
    // 1 / 3 gives 33.33 %.
    for (const Case& c : cases) {
        engine.Cache().Returns(8, Int(c.count));
        engine.Cache().Returns(9, Int(c.total));
        view_.Refresh();
        EXPECT_THAT(Ask({"GetCacheInfo", "c"}), ElementsAre(std::string("c|SEPERATOR|") + c.info))
            << c.count << " of " << c.total;
    }
}

TEST_F(CViewConnectTest, CommandsCallTheEngine) {
    struct Case {
        std::vector<std::string> tokens;
        std::vector<std::string> calls;
    } const cases[] = {
        {{"ConnectG1"}, {"core 24(1)", "cache 16(\"gnutella\")"}},
        {{"connectg2", "ignored"}, {"core 24(2)", "cache 16(\"gnutella2\")"}},
        {{"DisconnectG1"}, {"core 25(1)"}},
        {{"DisconnectG2"}, {"core 25(2)"}},
        {{"RefreshCache"}, {"cache 16(\"gnutella\")", "cache 16(\"gnutella2\")"}},
        {{"RemoveNode", "12"}, {"network 14(12)"}},
        {{"RemoveNode", "abc"}, {"network 14(0)"}},
        {{"ConnectNode", "host.example", "6346"}, {"network 13(\"host.example\", 6346)"}},
        {{"ConnectNode", "10.1.1.1", "x"}, {"network 13(\"10.1.1.1\", 0)"}},
        // Wrong token counts are ignored.
        {{"RemoveNode"}, {}},
        {{"RemoveNode", "1", "2"}, {}},
        {{"ConnectNode", "host"}, {}},
        {{"IsConnected"}, {}},
        {{"Unknown", "x"}, {}},
    };
    // Names match without regard to case. Non-numeric ids and ports are sent as 0. ConnectG1 and
    // ConnectG2 also ask the cache for the matching network.
    for (const Case& c : cases) {
        engine.ClearLog();
        page->calls.clear();
        // Every command is intercepted, even an ignored one, and none of these replies to the
        // page.
        ASSERT_TRUE(Send(c.tokens));
        EXPECT_EQ(engine.LogLines(), c.calls) << c.tokens[0];
        EXPECT_THAT(page->calls, IsEmpty()) << c.tokens[0];
    }
}

TEST_F(CViewConnectTest, ConnectionStatusReplies) {
    engine.Core().Returns(8, Variant(true));
    engine.Core().ReturnsFor(26, {Int(1)}, Variant(true));
    engine.Core().ReturnsFor(26, {Int(2)}, Variant(false));
    engine.Network().ReturnsFor(46, {Int(1)}, Int(3));
    engine.Network().ReturnsFor(46, {Int(2)}, Int(0));
    EXPECT_THAT(Ask({"IsConnected", "all"}), ElementsAre("all|SEPERATOR|1"));
    EXPECT_THAT(Ask({"IsConnectedG1", "g1"}), ElementsAre("g1|SEPERATOR|1"));
    // The second command name is upper case and still matches.
    EXPECT_THAT(Ask({"ISCONNECTEDG2", "g2"}), ElementsAre("g2|SEPERATOR|2"));
}

TEST_F(CViewConnectTest, NodeDetailsFillTheTemplate) {
    Node(7, 2, 2, "192.168.1.20", 6346);
    platform::Date connected;
    // A fixed connection time, shown below as 09:05PM 14DEC.
    ASSERT_TRUE(platform::Date::FromParts({2023, 12, 14, 21, 5, 0}, connected));
    engine.Network().ReturnsFor(17, {Int(7)}, Variant(connected));
    engine.Network().ReturnsFor(9, {Int(7)}, Int(1000));
    // 1000 and 536 give 1.50, which matches (1000 + 536) / 1024.
    engine.Network().ReturnsFor(10, {Int(7)}, Int(536));
    // Call 30 fills its two out arguments with 1 and 8, and the reply shows 12.50 %, the same as 1
    // / 8.
    engine.Network().Handle(30, [](std::vector<Variant>& args) {
        args.at(1).Store(Int(1));
        args.at(2).Store(Int(8));
        return Variant();
    });
    // The agent text is escaped before it fills <Agent>.
    engine.Network().ReturnsFor(41, {Int(7)}, Variant("Peer <script>"));

    EXPECT_THAT(Ask({"GetNodeInfo", "7",
                     "<IP>|<TimeConnected>|<BandWidth>|<Efficiency>|<Agent>|<Mode>", "info"}),
                ElementsAre("info|SEPERATOR|192.168.1.20:6346|09:05PM 14DEC|1.50|12.50 %|"
                            "Peer &lt;script&gt;|UltraPeer"));

    struct Case {
        int32_t mode;
        const char* name;
    } const modes[] = {{1, "Node"}, {2, "UltraPeer"}, {3, "Leaf"},
                       {4, "Hub"},  {5, "Child"},     {0, ""}};
    for (const Case& c : modes) {
        engine.Network().ReturnsFor(4, {Int(7)}, Int(c.mode));
        EXPECT_THAT(Ask({"GetNodeInfo", "7", "(<Mode>)", "m"}),
                    ElementsAre(std::string("m|SEPERATOR|(") + c.name + ")"));
    }
    // No bytes at all: "0.00".
    engine.Network().ReturnsFor(9, {Int(7)}, Int(0));
    engine.Network().ReturnsFor(10, {Int(7)}, Int(0));
    EXPECT_THAT(Ask({"GetNodeInfo", "7", "<BandWidth>", "b"}), ElementsAre("b|SEPERATOR|0.00"));
}
