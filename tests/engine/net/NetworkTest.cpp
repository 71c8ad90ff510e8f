/*
 * Tests Network through a fixture with a real EventChannel, Preferences and HostCache. It covers
 * nodes added by ConnectTo, their validation and blocking, which network list they join, and the
 * events raised. It also covers how Connect, Disconnect and ForceMode set each network's
 * connecting state and the own mode.
 */
#include "engine/net/Network.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"

using namespace engine;
using engine_test::RecordingSink;

namespace {

class NetworkTest : public ::testing::Test {
  protected:
    // Posted work is drained before the sink is advised and after it is unadvised, so events from
    // other tests neither reach this one nor outlive it.
    NetworkTest() {
        engine_test::DrainPostedWork();
        events_.Points().Advise(Engine::kNetworkEvents, &sink_, cookie_);
    }
    ~NetworkTest() override {
        events_.Points().Unadvise(Engine::kNetworkEvents, cookie_);
        engine_test::DrainPostedWork();
    }

    // Declaration order is construction order. network_ takes io_, prefs_, cache_ and events_, so
    // they must be declared before it.
    asio::io_context io_;
    EventChannel events_{io_, Engine::kNetworkEvents};
    Preferences prefs_{"/engine/"};
    HostCache cache_;
    Network network_{io_, prefs_, cache_, events_};
    RecordingSink sink_;
    uint32_t cookie_ = 0;
};

}  // namespace

TEST_F(NetworkTest, AHostAskedForIsAKnownNodeThatSaysWhyItIsNotConnected) {
    // Spaces around the host are trimmed.
    int32_t id = network_.ConnectTo(" 10.1.2.3 ", 6348);
    ASSERT_NE(id, 0);
    std::optional<NodeTable::Node> node = network_.Nodes().Find(id);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->status, kNodeKnown);
    EXPECT_EQ(node->address, inet_addr("10.1.2.3"));
    EXPECT_EQ(node->port, 6348);
    EXPECT_EQ(node->stateText, Network::kNoConnectionsText);
    EXPECT_EQ(network_.Nodes().Ids(Net::Gnutella), std::vector<int32_t>{id});
    EXPECT_EQ(network_.Nodes().ConnectedCount(Net::Gnutella), 0);
    // Asking again gives the same node; port 0 is the default port.
    EXPECT_EQ(network_.ConnectTo("10.1.2.3", 6348), id);
    EXPECT_EQ(network_.Nodes().Find(network_.ConnectTo("10.1.2.3", 0))->port, 6346);
    // Refused: an empty host, ports above 65535 or below 0, and a host containing a space; each
    // returns 0.
    for (auto [host, port] :
         {std::pair{"", 6346}, {"10.1.2.3", 70000}, {"10.1.2.3", -1}, {"a b", 1}})
        EXPECT_EQ(network_.ConnectTo(host, port), 0) << host << ":" << port;

    // Events are only delivered once the io_context runs.
    engine_test::RunAndDeliver(io_);
    ASSERT_FALSE(sink_.Of(Network::kOnChange).empty());
    network_.Drop(id);
    EXPECT_FALSE(network_.Nodes().Find(id));
}

TEST_F(NetworkTest, ABlockedAddressSaysSoAndGnutella2AloneTakesItsOwnList) {
    // Range entries take the form first-last:reason:, and the reason shows in the node's state
    // text.
    prefs_.SetList(Preferences::List::BlockedRanges, {"10.9.0.0-10.9.255.255:known spammer:"});
    // With only Gnutella2 connecting, the new node joins its list and Gnutella's list stays empty.
    network_.Connect(Net::Gnutella2);
    int32_t id = network_.ConnectTo("10.9.1.1", 6346);
    EXPECT_EQ(network_.Nodes().Find(id)->stateText, "Blocked: known spammer");
    EXPECT_EQ(network_.Nodes().Ids(Net::Gnutella2), std::vector<int32_t>{id});
    EXPECT_TRUE(network_.Nodes().Ids(Net::Gnutella).empty());
}

TEST_F(NetworkTest, ConnectingStateAndOwnModeFollowTheCalls) {
    // The steps run in order on one network, so each expected state builds on all earlier steps.
    // Forcing Gnutella2 gives hub, forcing Gnutella as well gives ultrapeer, and ultrapeer stays
    // after Gnutella disconnects.
    struct Step {
        std::function<void()> act;
        bool g1, g2;
        int32_t mode;
    } steps[] = {
        {[] {}, false, false, kModeNode},
        {[&] { network_.Connect(Net::Gnutella); }, true, false, kModeChild},
        {[&] { network_.Connect(Net::Gnutella2); }, true, true, kModeChild},
        {[&] { network_.ForceMode(true, Net::Gnutella2); }, true, true, kModeHub},
        {[&] { network_.ForceMode(true, Net::Gnutella); }, true, true, kModeUltrapeer},
        {[&] { network_.Disconnect(Net::Gnutella); }, false, true, kModeUltrapeer},
        {[&] {
             // Both forced modes are lifted before the last disconnect, which brings back node
             // mode.
             network_.ForceMode(false, Net::Gnutella);
             network_.ForceMode(false, Net::Gnutella2);
             network_.Disconnect(Net::Gnutella2);
         },
         false, false, kModeNode},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(network_.IsConnecting(Net::Gnutella), steps[i].g1) << i;
        EXPECT_EQ(network_.IsConnecting(Net::Gnutella2), steps[i].g2) << i;
        EXPECT_EQ(network_.IsConnectingAny(), steps[i].g1 || steps[i].g2) << i;
        EXPECT_EQ(network_.OwnMode(), steps[i].mode) << i;
        EXPECT_NE(network_.OwnMode(), kModeLeaf) << i;
    }
}
