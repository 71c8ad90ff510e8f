/*
 * Integration tests for the Gnutella servent. Real engines start on loopback, each in its own
 * folder, and are joined to one another; the tests then check them through their node, host,
 * search and share tables. ServentTest owns every engine it starts and shuts them all down on
 * teardown, and Start must come before Join, Share or any helper that reads an engine's listen
 * port. RawPeer stands in for a remote node wherever a test needs traffic an engine never sends:
 * it runs the handshake itself, keeps its own deflate and inflate streams, and reframes incoming
 * bytes into messages. WaitFor polls those tables until a condition holds or a deadline passes.
 */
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
#include "engine/net/DeflateStream.h"
#include "engine/net/HeaderBlock.h"
#include "engine/net/InflateStream.h"

using namespace engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Waits without pumping UI work: the engines' state is read from their tables.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds deadline = 60s) {
    // The deadline is fixed before the first check, so a slow done() still counts against it.
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // The time is checked only after done() fails, so a condition that is true right at the
        // deadline still succeeds.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A hand-driven Gnutella peer on a blocking socket, for what engines never
// send: chosen TTLs, pongs from nowhere, compressed garbage. Reads give up
// after a generous deadline so a broken engine fails the test instead of
// hanging it.
class RawPeer {
  public:
    // The connect call takes no error_code, so it throws if nothing listens on the port and the
    // test fails at construction.
    explicit RawPeer(uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
        timeval deadline{30, 0};
        // A 30 s SO_RCVTIMEO makes a blocking read_some fail instead of waiting forever. ReadSome
        // then returns false but leaves closed_ false, which is how WaitClosed tells a silent
        // engine from one that hung up.
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    }

    // Runs the three blocks as initiator; returns the engine's block.
    HeaderBlock Handshake(bool ultrapeer, bool deflate) {
        HeaderBlock hello;
        hello.startLine = "GNUTELLA CONNECT/0.6";
        hello.Add("User-Agent", "RawPeer/1.0");
        hello.Add("X-Ultrapeer", ultrapeer ? "True" : "False");
        hello.Add("X-Query-Routing", "0.1");
        // Offering deflate is what lets the engine answer with Content-Encoding: deflate; without
        // it the engine's stream to us stays plain.
        if (deflate) hello.Add("Accept-Encoding", "deflate");
        Write(hello.Serialize());
        HeaderBlock answer;
        size_t used = 0;
        // Reads until a whole reply block parses, capped at 16384 bytes. Bytes past the block may
        // already sit in input_, and those are the engine's first messages. If a read fails first,
        // the partial block is returned as it stands and callers see that through its status code.
        while (HeaderBlock::Parse(input_, 16384, answer, used) == HeaderBlock::Status::NeedMore)
            if (!ReadSome()) return answer;
        // Only the parsed block is erased; whatever followed it stays in input_ for the stream set
        // up below.
        input_.erase(0, used);
        HeaderBlock last;
        last.startLine = "GNUTELLA/0.6 200 OK";
        last.Add("X-Ultrapeer", ultrapeer ? "True" : "False");
        // Compress only what the engine said it accepts.
        bool compress = deflate && HasDeflate(answer.Get("Accept-Encoding"));
        if (compress) last.Add("Content-Encoding", "deflate");
        Write(last.Serialize());
        // The compressor is created only after the final block has gone out plain, so the
        // handshake itself is never compressed.
        if (compress) deflate_ = std::make_unique<DeflateStream>();
        if (HasDeflate(answer.Get("Content-Encoding"))) {
            inflate_ = std::make_unique<InflateStream>();
            // Leftover bytes that followed the engine's block take the same path as later reads,
            // through the inflater or straight to the reframer, so no message is lost at the seam.
            inflate_->Feed(input_);
        } else {
            reframer_.Feed(input_);
        }
        input_.clear();
        return answer;
    }

    // This is a substring match, so a list such as "deflate, gzip" also counts, and an absent
    // header counts as no.
    static bool HasDeflate(const std::optional<std::string>& value) {
        return value && value->find("deflate") != std::string::npos;
    }

    void Send(const GnutellaMessage& m) {
        std::string bytes = m.Encode();
        // Once deflate is agreed, every message is compressed and flushed on its own, so the
        // engine can decode it without waiting for more.
        Write(deflate_ ? Compressed(bytes) : bytes);
    }
    // Write errors end nothing: the engine may close while a bomb is still
    // going out. False once writing failed.
    bool Write(const std::string& bytes) {
        std::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
        // The error_code form keeps a reset during a long write from throwing; callers stop
        // sending on false.
        return !ec;
    }
    // Plain bytes into the compressed stream, flushed.
    bool WriteCompressed(const std::string& plain) { return Write(Compressed(plain)); }

    // The next message, or nothing when the connection closed or stayed silent.
    std::optional<GnutellaMessage> Next() {
        GnutellaMessage m;
        for (;;) {
            // Each pass first takes a message already buffered, then drains inflated bytes into
            // the reframer, and reads the socket only when neither has anything. Reading first
            // could block until the timeout while a whole message sat in the inflater.
            MessageReframer::Status status = reframer_.Next(m);
            if (status == MessageReframer::Status::Ready) break;
            // A framing error from the reframer ends the stream for this peer, the same as a
            // close.
            if (status == MessageReframer::Status::Error) return std::nullopt;
            if (inflate_) {
                std::string plain;
                // At most 64 KiB of plain output per call; any status other than Ok is treated as
                // the end of the stream.
                if (inflate_->Read(plain, 64 * 1024) != InflateStream::Status::Ok)
                    return std::nullopt;
                // An empty read means the inflater needs more input, and only then does the loop
                // go on to the socket.
                if (!plain.empty()) {
                    reframer_.Feed(plain);
                    continue;
                }
            }
            // A close, a reset and a read timeout all end in nothing here; WaitClosed is what
            // tells them apart.
            if (!ReadSome()) return std::nullopt;
            if (inflate_)
                inflate_->Feed(input_);
            else
                reframer_.Feed(input_);
            // input_ is emptied each time because its bytes now belong to the inflater or the
            // reframer.
            input_.clear();
        }
        return m;
    }
    // The next message of that type and GUID, skipping others (keep-alive pings).
    std::optional<GnutellaMessage> NextOf(uint8_t type, const Guid16& guid) {
        // Messages that do not match are dropped, not kept, so a later Next or NextOf never sees
        // them.
        while (std::optional<GnutellaMessage> m = Next())
            if (m->type == type && m->guid == guid) return m;
        return std::nullopt;
    }

    // Whether the engine closed the connection (rather than the read timing out).
    bool WaitClosed() {
        while (ReadSome()) input_.clear();
        return closed_;
    }

  private:
    std::string Compressed(const std::string& plain) {
        // Write followed by Flush makes each call yield bytes the engine can inflate at once,
        // rather than leaving them held in the compressor.
        std::string bytes = deflate_->Write(plain);
        return bytes + deflate_->Flush();
    }

    bool ReadSome() {
        char buffer[16384];
        std::error_code ec;
        size_t n = socket_.read_some(asio::buffer(buffer), ec);
        if (ec) {
            // closed_ is assigned on every failed read, so it describes the last failure only.
            closed_ = ec == asio::error::eof || ec == asio::error::connection_reset;
            return false;
        }
        input_.append(buffer, n);
        return true;
    }

    // io_ is declared before socket_ so it is built first and destroyed last.
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    // Raw bytes read from the socket but not yet handed on. During the handshake it holds the
    // reply block being parsed.
    std::string input_;
    MessageReframer reframer_;
    // Both stay null until the handshake agrees on deflate in that direction; Send and Next test
    // them to choose a path.
    std::unique_ptr<DeflateStream> deflate_;
    std::unique_ptr<InflateStream> inflate_;
    bool closed_ = false;
};

// Each message gets a fresh GUID so replies can be matched to it; hops is not set here.
GnutellaMessage MakeMessage(uint8_t type, uint8_t ttl, std::string payload = {}) {
    GnutellaMessage m;
    m.guid = GnutellaMessage::NewGuid();
    m.type = type;
    m.ttl = ttl;
    m.payload = std::move(payload);
    return m;
}

// Several engines on loopback, each in its own folder and on its own port.
class ServentTest : public engine_test::EngineTest {
  protected:
    // Shuts every engine down before destroying any of them, then runs the work they left posted
    // before the fixture ends.
    ~ServentTest() override {
        for (auto& engine : engines_) engine->Shutdown();
        engines_.clear();
        engine_test::DrainPostedWork();
    }

    enum class Role { Leaf, Ultrapeer };

    // The folder is named by the test, so the name must be unique within a test for the engines to
    // keep separate data.
    Engine& Start(Role role, const std::string& name) {
        fs::path folder = machine_.Root() / name;
        fs::create_directories(folder / "Data");
        auto engine = std::make_unique<Engine>(folder.string());
        Preferences& prefs = engine->Prefs();
        // The values stored are the loopback address as a network-order integer, whether the
        // engine is an ultrapeer, and Partials and Downloads folders inside its own folder.
        prefs.Put(6, platform::Variant(static_cast<uint32_t>(inet_addr("127.0.0.1"))));
        prefs.Put(17, platform::Variant(role == Role::Ultrapeer));
        prefs.Put(62, platform::Variant((folder / "Partials").string()));
        prefs.Put(33, platform::Variant((folder / "Downloads").string()));
        if (role == Role::Ultrapeer) engine->Net().ForceMode(true, Net::Gnutella);
        // Port 0 lets the system pick a free port, and a zero result means listening failed. The
        // real port is read back later through ListenPort.
        EXPECT_NE(engine->Gnutella().Listen(0), 0);
        engine->Net().Connect(Net::Gnutella);
        engines_.push_back(std::move(engine));
        // The reference stays valid because the vector holds unique_ptrs, so growing it moves only
        // the pointers.
        return *engines_.back();
    }

    static uint16_t Port(Engine& engine) { return engine.Gnutella().ListenPort(); }

    // The node of the engine's table that stands for the peer listening on `port`.
    static std::optional<NodeTable::Node> NodeOf(Engine& engine, uint16_t port) {
        // A linear scan over every Gnutella node id, matched on listen port, because all the
        // engines share one loopback address and only their ports differ.
        for (int32_t id : engine.Net().Nodes().Ids(Net::Gnutella))
            if (auto node = engine.Net().Nodes().Find(id); node && node->port == port) return node;
        return std::nullopt;
    }
    static uint32_t TableUpdates(Engine& ultrapeer, Engine& leaf) {
        std::optional<NodeTable::Node> node = NodeOf(ultrapeer, Port(leaf));
        // Zero while the leaf is not yet in the ultrapeer's table, so waits on this value simply
        // keep polling.
        return node ? node->routeTableUpdates : 0;
    }

    static int32_t Join(Engine& from, Engine& to) {
        // Returns the id of the new node in from's table, which tests pass to Find and Drop.
        return from.Net().ConnectTo("127.0.0.1", Port(to));
    }

    static bool Connected(Engine& engine, int32_t count) {
        // This is an exact count, not a minimum, so waiting for 0 detects a dropped connection.
        return engine.Net().Nodes().ConnectedCount(Net::Gnutella) == count;
    }

    // Shares a folder holding one file and waits until it is hashed.
    fs::path Share(Engine& engine, const std::string& name, size_t size, int seed = 1) {
        fs::path folder = fs::path(engine.Folder()) / "Shared";
        fs::create_directories(folder);
        MakeFile(folder / name, size, seed);
        engine.Share().SetHashSpeed(100);
        engine.Share().SetFolders({folder.string()}, false);
        // A failed wait is only an expectation, so the test goes on and fails later wherever it
        // needed the hash.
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

    // Each side records the other's role: the leaf sees an ultrapeer, and the ultrapeer sees a
    // leaf on the leaf's listen port.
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
    // Only the ultrapeer is waited on, since the leaf dropped the node itself.
    EXPECT_TRUE(WaitFor([&] { return Connected(ultrapeer, 0); }));
}

TEST_F(ServentTest, TwoLeavesRefuseEachOtherAndABlockedRangeCannotConnect) {
    Engine& a = Start(Role::Leaf, "a");
    Engine& b = Start(Role::Leaf, "b");
    int32_t id = Join(a, b);
    ASSERT_TRUE(WaitFor([&] {
        auto node = a.Net().Nodes().Find(id);
        // rfind with position 0 is a starts-with test. A refused node stays in the table as known,
        // carrying the reason in its state text.
        return node && node->status == kNodeKnown && node->stateText.rfind("Refused", 0) == 0;
    })) << a.Net().Nodes().Find(id)->stateText;
    EXPECT_TRUE(Connected(b, 0));

    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    ultrapeer.Prefs().SetList(Preferences::List::BlockedRanges, {"127.0.0.0-127.0.0.255:local:"});
    int32_t blocked = Join(a, ultrapeer);
    // Leaving Connecting and Handshake means the attempt has ended, whatever text the refusal left
    // behind.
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
    // Share waits for hashing to finish, so the file's SHA-1 is known before any search starts.
    fs::path file = Share(sharer, "Korvana Test Song.mp3", 100000);
    std::string sha1 = Sha1sumBase32(file);
    Join(searcher, ultrapeer);
    Join(sharer, ultrapeer);
    ASSERT_TRUE(WaitFor(
        [&] { return Connected(ultrapeer, 2) && Connected(searcher, 1) && Connected(sharer, 1); }));

    int32_t sid = searcher.Searches().Start("test song", 0, {});
    // This second search matches nothing shared. Its progress is checked only after the first
    // search has a result, so both queries had the same time to travel.
    int32_t other = searcher.Searches().Start("nothing like it", 0, {});
    ASSERT_TRUE(WaitFor([&] { return searcher.Searches().FindResult(sid, 1).has_value(); }));
    SearchTable::Result result = *searcher.Searches().FindResult(sid, 1);
    EXPECT_EQ(result.name, "Korvana Test Song.mp3");
    EXPECT_EQ(result.size, 100000u);
    EXPECT_EQ(result.sha1, sha1);
    ASSERT_EQ(result.hosts.size(), 1u);
    // The host is the sharer itself, at its own port, not the ultrapeer that relayed the hit.
    EXPECT_EQ(result.hosts[0].address, inet_addr("127.0.0.1"));
    EXPECT_EQ(result.hosts[0].port, Port(sharer));
    EXPECT_EQ(result.hosts[0].servent, sharer.Gnutella().ServentId());
    EXPECT_EQ(searcher.Searches().Progress(other), 0);

    int32_t fileId = sharer.Share().FileIds().front();
    // The sharer counts its matched file at least once for the query it answered.
    EXPECT_GE(sharer.Share().FindFile(fileId)->searched, 1u);

    // By SHA-1 too.
    int32_t byHash = searcher.Searches().Start("urn:sha1:" + sha1, 0, {});
    // Only progress is awaited; it is enough that the hash query reached the sharer and came back
    // with a hit.
    EXPECT_TRUE(WaitFor([&] { return searcher.Searches().Progress(byHash) > 0; }));
}

TEST_F(ServentTest, DeflateIsUsedInEachDirectionOnlyWhenBothSidesAgreeInTheHandshake) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    // Four combinations. The engine's setting changes between groups, and every combination uses a
    // fresh connection.
    for (bool engineDeflates : {true, false}) {
        // The setting is changed before the peer connects, so it applies to that peer's handshake.
        ultrapeer.Gnutella().SetCompression(engineDeflates);
        for (bool peerDeflates : {true, false}) {
            SCOPED_TRACE(std::string("engine ") + (engineDeflates ? "on" : "off") + ", peer " +
                         (peerDeflates ? "on" : "off"));
            // Each RawPeer is destroyed at the end of its pass, which closes that connection
            // before the next one opens.
            RawPeer peer(Port(ultrapeer));
            HeaderBlock answer = peer.Handshake(false, peerDeflates);
            ASSERT_EQ(answer.StatusCode(), 200);
            // The engine advertises Accept-Encoding from its own setting alone, but sends
            // Content-Encoding only when the peer offered deflate as well.
            EXPECT_EQ(RawPeer::HasDeflate(answer.Get("Accept-Encoding")), engineDeflates);
            EXPECT_EQ(RawPeer::HasDeflate(answer.Get("Content-Encoding")),
                      engineDeflates && peerDeflates);
            // Both directions decode: the engine's greeting ping arrives and our ping is answered.
            std::optional<GnutellaMessage> greeting = peer.Next();
            ASSERT_TRUE(greeting);
            EXPECT_EQ(greeting->type, GnutellaMessage::kPing);
            // TTL 1 leaves no hop to forward the ping, so the only answer comes from the ultrapeer
            // itself.
            GnutellaMessage ping = MakeMessage(GnutellaMessage::kPing, 1);
            peer.Send(ping);
            // NextOf skips keep-alive pings and any other traffic until the pong that carries this
            // ping's GUID.
            std::optional<GnutellaMessage> pong = peer.NextOf(GnutellaMessage::kPong, ping.guid);
            ASSERT_TRUE(pong);
            EXPECT_EQ(Pong::Decode(pong->payload)->port, Port(ultrapeer));
        }
    }
}

TEST_F(ServentTest, ACompressedBombClosesTheConnectionAndTheEngineTakesTheNextPeer) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    // 64 MiB of plain bytes in 1 MiB pieces, each compressing to about a kilobyte.
    auto zeros = [](RawPeer& peer) {
        // Stops at the first failed write, because the engine is expected to close the connection
        // partway through the bomb.
        for (int i = 0; i < 64; ++i)
            if (!peer.WriteCompressed(std::string(1024 * 1024, '\0'))) return;
    };
    struct Case {
        const char* name;
        std::function<void(RawPeer&)> send;
    };
    const Case cases[] = {
        // Inflates into empty messages by the million.
        {"endless zeros", zeros},
        // Inflates into a header whose length is far over the payload limit.
        {"a 2 GiB payload",
         [&](RawPeer& peer) {
             // In the 23-byte Gnutella header, byte 22 is the high byte of the little-endian
             // payload length. Setting it to 0x7f makes the length at least 0x7f000000, about 2
             // GiB.
             std::string header = MakeMessage(0x31, 1).Encode();
             header[22] = '\x7f';
             // The zeros follow only if the bad header went out.
             if (peer.WriteCompressed(header)) zeros(peer);
         }},
        // Valid messages near the payload limit, megabytes of them at once.
        {"large messages",
         [](RawPeer& peer) {
             // 2000 messages of 60 KiB each come to 122,880,000 plain bytes, about 117 MiB, from a
             // far smaller compressed stream.
             std::string message = MakeMessage(0x31, 1, std::string(60 * 1024, 'v')).Encode();
             for (int i = 0; i < 2000; ++i)
                 if (!peer.WriteCompressed(message)) return;
         }},
        {"not deflate at all",
         [](RawPeer& peer) { peer.Write(std::string(4096, '\xff') + "garbage"); }},
    };
    // One ultrapeer serves every case in turn, so each case must see it back at zero connections
    // before the next peer connects.
    for (const Case& c : cases) {
        RawPeer peer(Port(ultrapeer));
        // The peer offers deflate, so the engine inflates whatever the case sends.
        ASSERT_EQ(peer.Handshake(false, true).StatusCode(), 200) << c.name;
        ASSERT_TRUE(WaitFor([&] { return Connected(ultrapeer, 1); })) << c.name;
        c.send(peer);
        // WaitClosed must see an end-of-file or a reset; a read timeout would mean the engine kept
        // the connection open.
        EXPECT_TRUE(peer.WaitClosed()) << c.name;
        EXPECT_TRUE(WaitFor([&] { return Connected(ultrapeer, 0); })) << c.name;
    }
}

TEST_F(ServentTest, PingsPassBetweenUltrapeersWithinTheirTtlAndPongsFollowTheirRouteBack) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    RawPeer asker(Port(ultrapeer));
    RawPeer answerer(Port(ultrapeer));
    ASSERT_EQ(asker.Handshake(true, false).StatusCode(), 200);
    // The asker talks plain and the answerer compressed, so forwarded traffic crosses from a plain
    // link to a deflated one.
    ASSERT_EQ(answerer.Handshake(true, true).StatusCode(), 200);
    ASSERT_TRUE(WaitFor([&] { return Connected(ultrapeer, 2); }));

    // Two pings, with TTL 1 and TTL 2. The first has no hop left once it reaches the ultrapeer.
    GnutellaMessage once = MakeMessage(GnutellaMessage::kPing, 1);
    GnutellaMessage twice = MakeMessage(GnutellaMessage::kPing, 2);
    asker.Send(once);
    asker.Send(twice);
    // The ultrapeer answers for itself either way.
    std::optional<GnutellaMessage> own = asker.NextOf(GnutellaMessage::kPong, once.guid);
    ASSERT_TRUE(own);
    EXPECT_EQ(Pong::Decode(own->payload)->port, Port(ultrapeer));

    // Only the ping with TTL to spare goes on, one hop further.
    std::optional<GnutellaMessage> forwarded;
    // Reads the answerer's stream up to the TTL 2 ping, failing if the TTL 1 ping turns up before
    // it. Keep-alive pings pass through the loop with only their GUID checked.
    while ((forwarded = answerer.Next()) && forwarded->guid != twice.guid)
        EXPECT_NE(forwarded->guid, once.guid);
    ASSERT_TRUE(forwarded);
    // One forward takes one from TTL and adds one to hops, so TTL 2 becomes TTL 1 at one hop.
    EXPECT_EQ(forwarded->ttl, 1);
    EXPECT_EQ(forwarded->hops, 1);

    // The answerer's pong goes back to the asker alone, by the ping's GUID.
    Pong far;
    far.address = inet_addr("127.0.0.1");
    // Port 9 and 77 files set this pong apart from the ultrapeer's own pong, which carries the
    // same GUID.
    far.port = 9;
    far.files = 77;
    // TTL 2 lets the pong survive the single hop back to the asker.
    GnutellaMessage reply = MakeMessage(GnutellaMessage::kPong, 2, far.Encode());
    // Reusing the ping's GUID is what routes the pong back along the path the ping took.
    reply.guid = twice.guid;
    answerer.Send(reply);
    std::optional<GnutellaMessage> back;
    // Skips pongs for the same GUID that are not ours, such as the ultrapeer's own answer to the
    // TTL 2 ping.
    while ((back = asker.NextOf(GnutellaMessage::kPong, twice.guid)) &&
           Pong::Decode(back->payload)->files != 77) {
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(Pong::Decode(back->payload)->port, 9);
    EXPECT_EQ(back->hops, 1);
    EXPECT_EQ(back->ttl, 1);
}

TEST_F(ServentTest, AnUltrapeerHandsQueriesOnlyToLeavesWhoseRoutingTablesMayMatch) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    Engine& searcher = Start(Role::Leaf, "searcher");
    searcher.Gnutella().SetCompression(false);  // talks plain to a compressing ultrapeer
    Engine& a = Start(Role::Leaf, "a");
    Engine& b = Start(Role::Leaf, "b");
    fs::path alpha = Share(a, "alpha.txt", 1000, 1);
    Share(b, "beta.txt", 1000, 2);
    Join(searcher, ultrapeer);
    Join(a, ultrapeer);
    Join(b, ultrapeer);
    ASSERT_TRUE(WaitFor([&] {
        // Waiting for at least one table update from each sharing leaf means the ultrapeer holds
        // their routing tables before any query is sent.
        return Connected(ultrapeer, 3) && TableUpdates(ultrapeer, a) >= 1 &&
               TableUpdates(ultrapeer, b) >= 1;
    }));

    // Progress above zero means at least one hit arrived; a query nobody matches would wait out
    // the full deadline and fail.
    auto found = [&](const std::string& query) {
        int32_t sid = searcher.Searches().Start(query, 0, {});
        return WaitFor([&] { return searcher.Searches().Progress(sid) > 0; });
    };
    // Each leaf handles the queries it gets in order, so when it answers
    // one it has counted every earlier query that reached it.
    ASSERT_TRUE(found("alpha"));
    ASSERT_TRUE(found("beta"));
    EXPECT_EQ(b.Gnutella().QueriesSeen(), 1u);  // "beta" only
    ASSERT_TRUE(found("urn:sha1:" + Sha1sumBase32(alpha)));
    EXPECT_EQ(a.Gnutella().QueriesSeen(), 2u);  // "alpha" and its SHA-1, not "beta"

    // A file shared later reaches the ultrapeer's table as a patch.
    MakeFile(alpha.parent_path() / "gamma.txt", 1000, 3);
    a.Share().Rescan();
    ASSERT_TRUE(a.Share().WaitIdle(60s));
    // A second update means the patch has arrived; searching before it could miss gamma.
    ASSERT_TRUE(WaitFor([&] { return TableUpdates(ultrapeer, a) >= 2; }));
    ASSERT_TRUE(found("gamma"));
    // b's count is unchanged, which shows the gamma query went to a alone.
    EXPECT_EQ(b.Gnutella().QueriesSeen(), 1u);
}

TEST_F(ServentTest, QueriesCarryTheSearchTypeAsMetadataAndOnlyFilesOfThatTypeAnswer) {
    Engine& ultrapeer = Start(Role::Ultrapeer, "up");
    Engine& searcher = Start(Role::Leaf, "searcher");
    Engine& sharer = Start(Role::Leaf, "sharer");
    // Both the searcher and the sharer load the schemas before anything is shared or searched.
    for (Engine* engine : {&searcher, &sharer}) engine->Schemas().Load(SchemasFolder());
    fs::path song = Share(sharer, "Korvana Song.mp3", 1000, 1);
    // A second file with the same stem and another extension, added after Share returned, so
    // Rescan has to pick it up.
    MakeFile(song.parent_path() / "Korvana Song.avi", 1000, 2);
    sharer.Share().Rescan();
    ASSERT_TRUE(sharer.Share().WaitIdle(60s));
    ASSERT_EQ(sharer.Share().FileIds().size(), 2u);
    Join(searcher, ultrapeer);
    Join(sharer, ultrapeer);
    ASSERT_TRUE(
        WaitFor([&] { return Connected(ultrapeer, 2) && TableUpdates(ultrapeer, sharer); }));

    // The search type passed here is the same value the hit's metaType carries back below.
    int32_t audio = searcher.Searches().Start("korvana song", 1, {});
    ASSERT_TRUE(WaitFor([&] { return searcher.Searches().FindResult(audio, 1).has_value(); }));
    // The sharer counted what answered in the same step as it sent the hit.
    for (int32_t id : sharer.Share().FileIds()) {
        Library::File file = *sharer.Share().FindFile(id);
        EXPECT_EQ(file.searched, file.name == "Korvana Song.mp3" ? 1u : 0u) << file.name;
    }
    // The hit described the file: its type and its title.
    SearchTable::Result result = *searcher.Searches().FindResult(audio, 1);
    EXPECT_EQ(result.name, "Korvana Song.mp3");
    EXPECT_EQ(result.metaType, 1);
    EXPECT_NE(std::find(result.metadata.begin(), result.metadata.end(),
                        std::pair<std::string, std::string>("title", "Korvana Song")),
              result.metadata.end());

    // Without a type both files answer.
    int32_t any = searcher.Searches().Start("korvana song", 0, {});
    // Both files answering gives at least two results for the untyped search.
    EXPECT_TRUE(WaitFor([&] { return searcher.Searches().Progress(any) >= 2; }));
}
