#include "engine/net/Servent.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <fstream>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"
#include "engine/net/HeaderBlock.h"

using namespace engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Waits without pumping UI work: the engines' state is read from their tables.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds deadline = 60s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Several engines on loopback, each in its own folder and on its own port.
class ServentTest : public engine_test::EngineTest {
  protected:
    ~ServentTest() override {
        for (auto& engine : engines_) engine->Shutdown();
        engines_.clear();
        engine_test::DrainPostedWork();
    }

    enum class Role { Leaf, Ultrapeer };

    Engine& Start(Role role, const std::string& name) {
        fs::path folder = machine_.Root() / name;
        fs::create_directories(folder / "Data");
        auto engine = std::make_unique<Engine>(folder.string());
        Preferences& prefs = engine->Prefs();
        prefs.Put(6, platform::Variant(static_cast<uint32_t>(inet_addr("127.0.0.1"))));
        prefs.Put(17, platform::Variant(role == Role::Ultrapeer));
        prefs.Put(62, platform::Variant((folder / "Partials").string()));
        prefs.Put(33, platform::Variant((folder / "Downloads").string()));
        if (role == Role::Ultrapeer) engine->Net().ForceMode(true, Net::Gnutella);
        EXPECT_NE(engine->Gnutella().Listen(0), 0);
        engine->Net().Connect(Net::Gnutella);
        engines_.push_back(std::move(engine));
        return *engines_.back();
    }

    static uint16_t Port(Engine& engine) { return engine.Gnutella().ListenPort(); }

    static int32_t Join(Engine& from, Engine& to) {
        return from.Net().ConnectTo("127.0.0.1", Port(to));
    }

    static bool Connected(Engine& engine, int32_t count) {
        return engine.Net().Nodes().ConnectedCount(Net::Gnutella) == count;
    }

    // Shares a folder holding one file and waits until it is hashed.
    fs::path Share(Engine& engine, const std::string& name, size_t size, int seed = 1) {
        fs::path folder = fs::path(engine.Folder()) / "Shared";
        fs::create_directories(folder);
        MakeFile(folder / name, size, seed);
        engine.Share().SetHashSpeed(100);
        engine.Share().SetFolders({folder.string()}, false);
        EXPECT_TRUE(engine.Share().WaitIdle(60s));
        return folder / name;
    }

    std::vector<std::unique_ptr<Engine>> engines_;
};

}  // namespace

TEST_F(ServentTest, ALeafAndAnUltrapeerConnectAndShowEachOtherInTheirNodeTables) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    Engine& leaf = Start(Role::Leaf, "leaf");
    int32_t id = Join(leaf, ultrapeer);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(WaitFor([&] { return Connected(leaf, 1) && Connected(ultrapeer, 1); }));

    NodeTable::Node seen = *leaf.Net().Nodes().Find(id);
    EXPECT_EQ(seen.status, kNodeConnected);
    EXPECT_EQ(seen.mode, kModeUltrapeer);
    EXPECT_EQ(seen.agent, "Korvana/1.0.0.0");
    EXPECT_NE(seen.connectedAt, 0);
    std::vector<int32_t> ids = ultrapeer.Net().Nodes().Ids(Net::Gnutella);
    ASSERT_EQ(ids.size(), 1u);
    NodeTable::Node other = *ultrapeer.Net().Nodes().Find(ids[0]);
    EXPECT_EQ(other.mode, kModeLeaf);
    EXPECT_EQ(other.port, Port(leaf));
    // The ultrapeer is now in the leaf's host cache; the keep-alive ping was answered.
    EXPECT_EQ(leaf.Cache().Hosts(Net::Gnutella).front().address.port, Port(ultrapeer));
    EXPECT_TRUE(WaitFor([&] { return leaf.Net().Nodes().Find(id)->allPackets > 0; }));

    // Dropping the node ends the connection on both sides.
    leaf.Net().Drop(id);
    EXPECT_TRUE(WaitFor([&] { return Connected(ultrapeer, 0); }));
}

TEST_F(ServentTest, TwoLeavesRefuseEachOtherAndABlockedRangeCannotConnect) {
    Engine& a = Start(Role::Leaf, "a");
    Engine& b = Start(Role::Leaf, "b");
    int32_t id = Join(a, b);
    ASSERT_TRUE(WaitFor([&] {
        auto node = a.Net().Nodes().Find(id);
        return node && node->status == kNodeKnown && node->stateText.rfind("Refused", 0) == 0;
    })) << a.Net().Nodes().Find(id)->stateText;
    EXPECT_TRUE(Connected(b, 0));

    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    ultrapeer.Prefs().SetList(Preferences::List::BlockedRanges, {"127.0.0.0-127.0.0.255:local:"});
    int32_t blocked = Join(a, ultrapeer);
    ASSERT_TRUE(WaitFor([&] {
        auto node = a.Net().Nodes().Find(blocked);
        return node && node->status == kNodeKnown && node->stateText != "Connecting" &&
               node->stateText != "Handshake";
    }));
    EXPECT_TRUE(Connected(ultrapeer, 0));
    EXPECT_TRUE(Connected(a, 0));
}

TEST_F(ServentTest, ALeafFindsAFileSharedByAnotherLeafOfItsUltrapeer) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    Engine& searcher = Start(Role::Leaf, "searcher");
    Engine& sharer = Start(Role::Leaf, "sharer");
    fs::path file = Share(sharer, "Korvana Test Song.mp3", 100000);
    std::string sha1 = Sha1sumBase32(file);
    Join(searcher, ultrapeer);
    Join(sharer, ultrapeer);
    ASSERT_TRUE(WaitFor(
        [&] { return Connected(ultrapeer, 2) && Connected(searcher, 1) && Connected(sharer, 1); }));

    int32_t sid = searcher.Searches().Start("test song", 0, {});
    int32_t other = searcher.Searches().Start("nothing like it", 0, {});
    ASSERT_TRUE(WaitFor([&] { return searcher.Searches().FindResult(sid, 1).has_value(); }));
    SearchTable::Result result = *searcher.Searches().FindResult(sid, 1);
    EXPECT_EQ(result.name, "Korvana Test Song.mp3");
    EXPECT_EQ(result.size, 100000u);
    EXPECT_EQ(result.sha1, sha1);
    ASSERT_EQ(result.hosts.size(), 1u);
    EXPECT_EQ(result.hosts[0].address, inet_addr("127.0.0.1"));
    EXPECT_EQ(result.hosts[0].port, Port(sharer));
    EXPECT_EQ(result.hosts[0].servent, sharer.Gnutella().ServentId());
    EXPECT_EQ(searcher.Searches().Progress(other), 0);

    int32_t fileId = sharer.Share().FileIds().front();
    EXPECT_GE(sharer.Share().FindFile(fileId)->searched, 1u);

    // By SHA-1 too.
    int32_t byHash = searcher.Searches().Start("urn:sha1:" + sha1, 0, {});
    EXPECT_TRUE(WaitFor([&] { return searcher.Searches().Progress(byHash) > 0; }));
}
