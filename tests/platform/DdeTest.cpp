/*
 * Exercises DDE-style messaging over local sockets. A DdeInstance registers service names as
 * sockets in a per-user runtime folder, and DdeConversation clients connect with a topic and then
 * send execute commands. WhilePumping runs each client on a worker thread while the test thread
 * pumps posted work, because the server's callback runs as posted work on that thread.
 * StartServer's callback records every transaction and the thread it ran on in seen_ and threads_,
 * which the tests inspect afterwards. Further tests cover name ownership, stale sockets, folder
 * and socket permissions, malformed peers, and a server destroyed inside its own callback.
 */
#include "platform/Dde.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScopedRuntimeFolder.h"
#include "platform/automation/UiPoster.h"
#include "support/TempPlatformRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::DDE_FACK;
using platform::DdeConversation;
using platform::DdeInstance;
using platform::DdeStatus;
using platform::DdeTransaction;
using platform::DdeTransactionType;

// Runs a client call on its own thread while this (the UI) thread runs the
// server's posted callbacks, as the message loop does in the programs.
template <class Call>
auto WhilePumping(Call call) {
    // std::launch::async forces a real thread. With a deferred launch, wait_for would report
    // deferred rather than ready, and the loop below would never end.
    auto done = std::async(std::launch::async, call);
    while (done.wait_for(0ms) != std::future_status::ready) platform::WaitAndPumpPostedWork(5ms);
    // get() returns the client's result, or rethrows whatever the call threw.
    return done.get();
}

// The sockets go to a private runtime folder inside the test's machine.
class DdeTest : public testing_support::PlatformTest {
  protected:
    // Drains work that the server posted but the test never pumped, so none of it stays queued
    // after this fixture's members are gone.
    void TearDown() override { platform::PumpPostedWork(); }

    // A server that accepts the topic "URL" in any case and acknowledges
    // commands that start with "magnet:", recording what it saw and where.
    std::unique_ptr<DdeInstance> StartServer(const std::string& service) {
        // For Connect, the callback's answer of 1 accepts the topic and 0 refuses it. For Execute,
        // the number goes back to the client as its answer.
        auto server = DdeInstance::Initialize([this](const DdeTransaction& transaction) {
            seen_.push_back(transaction);
            threads_.push_back(std::this_thread::get_id());
            if (transaction.type == DdeTransactionType::Connect)
                return strcasecmp(transaction.topic.c_str(), "URL") == 0 ? 1u : 0u;
            // rfind starting at position 0 can only match at the very start, so this is a prefix
            // test: "magnet:?x" gives 0 and gets DDE_FACK, while "gnutella:nothing" gives npos and
            // gets 0.
            return transaction.data.rfind("magnet:", 0) == 0 ? DDE_FACK : 0u;
        });
        EXPECT_TRUE(server);
        std::string error;
        // The error text explains a failed registration; streaming it into the expectation shows
        // it in the failure message.
        EXPECT_TRUE(server->RegisterService(service, &error)) << error;
        return server;
    }

    // Connect and one execute; the answer, or the status that stopped it.
    static std::string ConnectAndExecute(const std::string& service, const std::string& topic,
                                         const std::string& command) {
        // The lambda captures the arguments by reference, which holds only because WhilePumping
        // waits for the call to finish before returning.
        return WhilePumping([&] {
            std::unique_ptr<DdeConversation> conversation;
            DdeStatus status = DdeConversation::Connect(service, topic, 5s, conversation);
            // Returning the status text at the first failing step lets tests compare against
            // DdeStatusText instead of a number.
            if (status != DdeStatus::Ok) return std::string(platform::DdeStatusText(status));
            uint32_t answer = 0;
            status = conversation->Execute(command, 5s, answer);
            if (status != DdeStatus::Ok) return std::string(platform::DdeStatusText(status));
            // The answer comes back as decimal text, so a successful call is compared with
            // std::to_string(DDE_FACK).
            return std::to_string(answer);
        });
    }

    // A data member, so it is built after the PlatformTest base and machine_ already exists when
    // the folder path is formed.
    ScopedRuntimeFolder runtime_{machine_.Scratch() / "runtime"};
    // Written from the callback and read by the tests only after WhilePumping has returned.
    std::vector<DdeTransaction> seen_;
    std::vector<std::thread::id> threads_;
};

TEST_F(DdeTest, TransactionsReachTheCallbackOnTheUiThreadInOrder) {
    auto server = StartServer("WYNP2P");
    // The explicit length of 11 keeps the embedded zero byte and the 'b' after it, so the test can
    // show the command arrives whole.
    const std::string withZero("magnet:?a\0b", 11);

    const auto answers = WhilePumping([&] {
        std::vector<uint32_t> got;
        std::unique_ptr<DdeConversation> conversation;
        // Service names ignore case, as DDE names always did.
        if (DdeConversation::Connect("wynp2p", "url", 5s, conversation) != DdeStatus::Ok)
            return got;
        for (const std::string& command :
             {std::string("magnet:?xt=urn:sha1:X"), std::string("gnutella:nothing"), withZero}) {
            // Starting at 99 makes a call that leaves the answer untouched stand out in the
            // comparison.
            uint32_t answer = 99;
            // Only calls that returned Ok add an answer, so a failed execute shortens the vector
            // instead of adding a zero.
            if (conversation->Execute(command, 5s, answer) == DdeStatus::Ok) got.push_back(answer);
        }
        return got;
    });

    // The gnutella command still completes with Ok; the server's callback simply answered 0.
    EXPECT_EQ(answers, (std::vector<uint32_t>{DDE_FACK, 0, DDE_FACK}));
    // Four transactions are expected: one Connect followed by three Executes, in the order they
    // were sent.
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[0].type, DdeTransactionType::Connect);
    // The service is reported as it was registered, while the topic keeps the case the client
    // used.
    EXPECT_EQ(seen_[0].service, "WYNP2P");
    EXPECT_EQ(seen_[0].topic, "url");
    EXPECT_EQ(seen_[1].type, DdeTransactionType::Execute);
    EXPECT_EQ(seen_[1].topic, "url");
    EXPECT_EQ(seen_[1].data, "magnet:?xt=urn:sha1:X");
    EXPECT_EQ(seen_[2].data, "gnutella:nothing");
    EXPECT_EQ(seen_[3].data, withZero);
    // Every callback, connect and execute alike, ran on the test thread that pumped the posted
    // work.
    for (const auto& thread : threads_) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(DdeTest, ARefusedTopicEndsTheConversation) {
    auto server = StartServer("WYNP2P");
    // The callback returned 0 for the topic, so Connect reports Refused and the execute is never
    // sent.
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "System", "magnet:?x"),
              platform::DdeStatusText(DdeStatus::Refused));
    // Only the Connect reached the callback.
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].topic, "System");
}

TEST_F(DdeTest, OneServerOwnsANameUntilItLetsGo) {
    const std::string noServer = platform::DdeStatusText(DdeStatus::NoServer);
    // No server is registered yet, so the connection fails before any transaction exists.
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "URL", "magnet:?x"), noServer);

    auto first = StartServer("WYNP2P");
    auto second = DdeInstance::Initialize([](const DdeTransaction&) { return DDE_FACK; });
    std::string error;
    // Names compare without regard to case, so "wynP2P" collides with the "WYNP2P" held by the
    // first server.
    EXPECT_FALSE(second->RegisterService("wynP2P", &error));
    EXPECT_NE(error.find("already served"), std::string::npos) << error;

    EXPECT_TRUE(first->UnregisterService("WYNP2P"));
    // The second unregister fails because the name is no longer held.
    EXPECT_FALSE(first->UnregisterService("WYNP2P"));
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "URL", "magnet:?x"), noServer);

    ASSERT_TRUE(second->RegisterService("wynP2P", &error)) << error;
    // The second server's callback answers DDE_FACK to everything, and for Connect any nonzero
    // answer accepts the topic, so any topic and command succeed.
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "anything", "anything"), std::to_string(DDE_FACK));

    // Ending the instance takes its names away.
    const auto socket = platform::DdeServiceSocket("WYNP2P");
    EXPECT_TRUE(std::filesystem::exists(socket));
    // Destroying the instance removes its socket file, and with it the name.
    second.reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "URL", "magnet:?x"), noServer);
}

TEST_F(DdeTest, ASocketLeftByACrashedServerIsReplaced) {
    const auto path = platform::DdeServiceSocket("WYNP2P", true);
    ASSERT_FALSE(path.empty());
    {
        // Bound and closed without a lock: what a killed server leaves.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // Binding creates the socket file on disk; closing afterwards leaves the file in place
        // with nothing listening behind it.
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(stale);
    }
    // Registration must replace that leftover file instead of reporting the name as taken.
    auto server = StartServer("WYNP2P");
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "URL", "magnet:?x"), std::to_string(DDE_FACK));
}

TEST_F(DdeTest, SocketsLiveInAFolderOnlyTheUserCanEnter) {
    const auto folder = runtime_.Folder() / "korvana-dde";
    std::filesystem::create_directories(folder);
    // The folder is made world-readable beforehand, so the check below shows that registration
    // narrows it to 0700.
    chmod(folder.c_str(), 0755);
    auto server = StartServer("WYNP2P");

    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(platform::DdeServiceSocket("WYNP2P").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Names cannot step out of the folder.
    EXPECT_EQ(platform::DdeServiceSocket("../x").parent_path(), folder);
    // Names are lowercased and percent-encoded, so "My Client" becomes my%20client.
    EXPECT_EQ(platform::DdeServiceSocket("My Client").filename(), "my%20client");
}

TEST_F(DdeTest, AFolderThatIsALinkIsRefused) {
    std::filesystem::create_directories(machine_.Scratch() / "elsewhere");
    std::filesystem::create_directory_symlink(machine_.Scratch() / "elsewhere",
                                              runtime_.Folder() / "korvana-dde");
    auto server = DdeInstance::Initialize([](const DdeTransaction&) { return 1u; });
    std::string error;
    // Registration refuses a runtime folder that is a symbolic link, even though the link points
    // to a real directory.
    EXPECT_FALSE(server->RegisterService("WYNP2P", &error));
    EXPECT_NE(error.find("not a folder of this user"), std::string::npos) << error;
}

TEST_F(DdeTest, NamesTooLongForASocketAreRefused) {
    auto server = DdeInstance::Initialize([](const DdeTransaction&) { return 1u; });
    std::string error;
    // 200 characters cannot fit in a Unix socket address, so the name is refused before any socket
    // is made.
    EXPECT_FALSE(server->RegisterService(std::string(200, 'n'), &error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // An empty name is refused as well.
    EXPECT_FALSE(server->RegisterService("", &error));
}

TEST_F(DdeTest, WithoutARuntimeFolderAPrivateOneUnderTmpIsUsed) {
    // With XDG_RUNTIME_DIR unset, UserRuntimeFolder falls back to a folder under /tmp named with
    // the effective user id.
    unsetenv("XDG_RUNTIME_DIR");
    const auto folder = platform::UserRuntimeFolder();
    EXPECT_EQ(folder, "/tmp/korvana-runtime-" + std::to_string(geteuid()));
    struct stat info {};
    // lstat is used so that a symbolic link would fail the S_ISDIR check instead of being
    // followed.
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    // Masking with 077 checks that neither group nor others have any access bits.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// Peers that break the protocol lose their conversation and never reach the
// callback; the server goes on serving everybody else.
TEST_F(DdeTest, BrokenPeersAreDropped) {
    auto server = StartServer("WYNP2P");
    const auto path = platform::DdeServiceSocket("WYNP2P");
    // Each case is a byte sequence that breaks the framing or the protocol in the way its label
    // says.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a frame above 1 MiB", std::string("\x01\x00\x10\x00\x02", 5)},
        {"an empty frame", std::string("\x00\x00\x00\x00", 4)},
        {"execute before connect", std::string("\x02\x00\x00\x00\x02x", 6)},
        {"another protocol version", std::string("\x05\x00\x00\x00\x01\x09URL", 9)},
    };
    for (const auto& broken : cases) {
        const int peer = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(send(peer, broken.bytes.data(), broken.bytes.size(), 0),
                  static_cast<ssize_t>(broken.bytes.size()));
        char byte = 0;
        // recv returning 0 means the server closed the connection instead of waiting for more
        // bytes or answering.
        EXPECT_EQ(recv(peer, &byte, 1, 0), 0) << broken.what;  // closed by the server
        close(peer);
    }
    // None of the broken peers produced a transaction.
    EXPECT_TRUE(seen_.empty());
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "URL", "magnet:?x"), std::to_string(DDE_FACK));
}

// A server that stops while a transaction is with its callback answers
// nothing more: the client hears that the conversation ended.
TEST_F(DdeTest, StoppingTheServerInsideItsCallbackEndsTheConversation) {
    std::unique_ptr<DdeInstance> server;
    int calls = 0;
    // The lambda holds server by reference, so resetting it destroys the instance while its own
    // callback is running.
    server = DdeInstance::Initialize([&](const DdeTransaction& transaction) {
        ++calls;
        if (transaction.type == DdeTransactionType::Connect) return 1u;
        server.reset();
        return DDE_FACK;
    });
    ASSERT_TRUE(server->RegisterService("WYNP2P"));
    // The Connect was answered, but the execute gets no answer because the server went away during
    // its callback.
    EXPECT_EQ(ConnectAndExecute("WYNP2P", "URL", "magnet:?x"),
              platform::DdeStatusText(DdeStatus::NoAnswer));
    // The callback ran twice, once for Connect and once for the execute that stopped the server.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(server);
}

}  // namespace
