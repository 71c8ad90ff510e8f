/*
 * Tests the DDE server that takes links from other processes. They cover which topics it accepts
 * for conversations, which execute commands it passes to its link handler and acknowledges, and
 * how the static callback finds this process's server. A full round trip through the platform DDE
 * service to the main window is also tested. RecordingServer supplies a handler that records every
 * link it is given and reports magnet links as handled. The service tests start a real server
 * under a name and talk to it with DdeConversation while UI work is pumped.
 */
#include "client/frame/CDdeServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/Cwynp2pApp.h"
#include "client/support/FakeMainWindow.h"
#include "client/support/UiWork.h"
#include "platform/ScopedRuntimeFolder.h"
#include "support/TempPlatformRoot.h"

using platform::DDE_FACK;
using platform::DdeConversation;
using platform::DdeStatus;
using platform::DdeTransaction;
using platform::DdeTransactionType;
using std::chrono::milliseconds;

namespace {

// A magnet link with a SHA-1 urn and display name abc. It is used wherever the handler must accept
// the link.
constexpr char kSha1Link[] = "magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=abc";

// A server whose submitted links are recorded (and recognised when they are magnet links).
class RecordingServer : public CDdeServer {
  public:
    // The handler's result decides the answer: true gives DDE_FACK and false gives 0.
    RecordingServer()
        : CDdeServer([this](std::string_view link) {
              links.emplace_back(link);
              return link.starts_with("magnet:");
          }) {}
    std::vector<std::string> links;
};

// The topic is compared regardless of case but must match in full, so "URLs" and the empty topic
// are refused.
TEST(CDdeServerTest, ConversationsOnTheUrlTopicInAnyCaseAreAccepted) {
    RecordingServer server;
    EXPECT_TRUE(server.AcceptConnection("URL"));
    EXPECT_TRUE(server.AcceptConnection("url"));
    EXPECT_TRUE(server.AcceptConnection("Url"));
    EXPECT_FALSE(server.AcceptConnection("URLs"));
    EXPECT_FALSE(server.AcceptConnection(""));
}

// Execute is stricter than connect. Lower-case "url" is refused before the handler runs, so only
// two links are recorded. The mailto link on "URL" does reach the handler and is answered 0
// because the handler returns false.
TEST(CDdeServerTest, ExecutesTakeLinksOnlyOnTheTopicUrlExactly) {
    RecordingServer server;
    EXPECT_EQ(server.ExecuteData("URL", kSha1Link), DDE_FACK);
    EXPECT_EQ(server.ExecuteData("url", kSha1Link), 0u);
    EXPECT_EQ(server.ExecuteData("URL", "mailto:x@example.org"), 0u);
    EXPECT_EQ(server.links, (std::vector<std::string>{kSha1Link, "mailto:x@example.org"}));
}

// The 17-byte command passes as "magnet:?dn=a". A command that starts with a zero byte passes as
// empty, and the handler refuses it.
TEST(CDdeServerTest, TheCommandEndsAtItsFirstZeroByte) {
    RecordingServer server;
    EXPECT_EQ(server.ExecuteData("URL", std::string("magnet:?dn=a\0tail", 17)), DDE_FACK);
    EXPECT_EQ(server.ExecuteData("URL", std::string("\0magnet:?dn=a", 13)), 0u);
    EXPECT_EQ(server.links, (std::vector<std::string>{"magnet:?dn=a", ""}));
}

// With no server in the process, the callback answers 0. While a RecordingServer lives, the
// callback routes to it. Once it is destroyed, the answer is 0 again.
TEST(CDdeServerTest, TheCallbackRoutesToTheProcesssServerAndAnswersZeroWithoutOne) {
    const DdeTransaction connect{DdeTransactionType::Connect, "Korvana", "url", {}};
    const DdeTransaction execute{DdeTransactionType::Execute, "Korvana", "URL", kSha1Link};
    EXPECT_EQ(CDdeServer::Callback(connect), 0u);
    EXPECT_EQ(CDdeServer::Callback(execute), 0u);
    {
        RecordingServer server;
        EXPECT_NE(CDdeServer::Callback(connect), 0u);
        EXPECT_EQ(CDdeServer::Callback(execute), DDE_FACK);
    }
    EXPECT_EQ(CDdeServer::Callback(execute), 0u);
}

class CDdeServerServiceTest : public testing_support::PlatformTest {
  protected:
    ScopedRuntimeFolder runtime_{machine_.Scratch() / "runtime"};
};

// The link is posted to the main window as UI work, so each conversation runs while UI work is
// pumped. Posted links are checked only after all three sends.
TEST_F(CDdeServerServiceTest, ALinkSentByDdeReachesTheMainWindowAfterTheAnswer) {
    testing_support::FakeMainWindow mainWindow;
    Cwynp2pApp app;
    app.SetMainWindow(&mainWindow);
    CDdeServer server;
    ASSERT_TRUE(server.Start("Korvana"));

    const auto send = [](std::string topic, std::string link) {
        std::unique_ptr<DdeConversation> conversation;
        // Starting at 12345 makes a failed connect return a value unequal to both DDE_FACK and 0.
        uint32_t answer = 12345;
        if (DdeConversation::Connect("Korvana", topic, milliseconds(5000), conversation) !=
            DdeStatus::Ok)
            return answer;
        conversation->Execute(link, milliseconds(5000), answer);
        return answer;
    };
    EXPECT_EQ(testing_support::WhilePumpingUiWork([&] { return send("URL", kSha1Link); }),
              DDE_FACK);
    // Accepted in lower case, but the execute check is case-sensitive.
    EXPECT_EQ(testing_support::WhilePumpingUiWork([&] { return send("url", kSha1Link); }), 0u);
    EXPECT_EQ(testing_support::WhilePumpingUiWork([&] { return send("URL", "mailto:x@y.z"); }), 0u);

    // Only the accepted magnet link is posted, parsed into its display name and a SHA-1 flag.
    ASSERT_EQ(mainWindow.postedLinks.size(), 1u);
    EXPECT_EQ(mainWindow.postedLinks[0]->name, "abc");
    EXPECT_TRUE(mainWindow.postedLinks[0]->hasSha1);
}

// After Stop, the name is no longer served, so a connect reports no server. Starting again under
// the same name succeeds.
TEST_F(CDdeServerServiceTest, StoppingTakesTheServiceAway) {
    CDdeServer server;
    ASSERT_TRUE(server.Start("Korvana"));
    server.Stop();
    EXPECT_FALSE(server.IsStarted());
    std::unique_ptr<DdeConversation> conversation;
    EXPECT_EQ(DdeConversation::Connect("Korvana", "URL", milliseconds(2000), conversation),
              DdeStatus::NoServer);
    // The name is free for the next start.
    EXPECT_TRUE(server.Start("Korvana"));
}

}  // namespace
