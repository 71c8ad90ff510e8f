/*
 * Tests OpenUrl, which finds a link's scheme under ClassesRoot and either hands the link to a
 * running DDE server or starts the registered program, sending the link by DDE afterwards when
 * ddeexec is set. The fixture writes the entries a client would register, plays that client's DDE
 * server on the test thread, and supplies a shell script as the program, which records its
 * arguments in a file. Open runs OpenUrl on another thread while pumping posted work. A last test
 * checks command-line splitting and %-substitution directly.
 */
#include "platform/UrlOpener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ScopedRuntimeFolder.h"
#include "platform/Dde.h"
#include "platform/Registry.h"
#include "platform/automation/UiPoster.h"
#include "support/TempPlatformRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::DDE_FACK;
using platform::DdeTransaction;
using platform::DdeTransactionType;
using platform::UrlOpenOutcome;
using testing_support::ReadFile;

// A link with everything a shell would make something of.
const std::string kTrickyLink =
    "magnet:?xt=urn:sha1:ABCDEFGHIJKLMNOPQRSTUVWXYZ234567&dn=a b\"c'd;$(touch pwned)`x`|y&z %L";

class UrlOpenerTest : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        // The program the scheme names: it writes its arguments, one a line,
        // and stays silent on DDE (the test plays the program's server).
        program_ = machine_.Scratch() / "fake-client.sh";
        started_ = machine_.Scratch() / "started.txt";
        // The script writes to a .part file and then renames it, so started_ never appears
        // half-written; its first line is the argument count.
        testing_support::WriteFile(program_, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                                 started_.string() + ".part\"\nmv \"" +
                                                 started_.string() + ".part\" \"" +
                                                 started_.string() + "\"\n");
        // Without execute permission the scheme's program couldn't start.
        chmod(program_.c_str(), 0755);
    }
    // Runs work still posted from the last Open so that none of it is left behind.
    void TearDown() override { platform::PumpPostedWork(); }

    // The entries the client writes for its schemes; an empty application
    // or topic leaves that key out.
    void RegisterScheme(const std::string& scheme, const std::string& command, bool ddeexec = true,
                        const std::string& application = "KorvanaTest",
                        const std::string& topic = "URL") {
        platform::RegKey key;
        ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::ClassesRoot,
                                           scheme + "\\shell\\open\\command", key),
                  platform::kRegOk);
        // The command's default value is the command line OpenUrl splits.
        key.SetString("", command);
        if (!ddeexec) return;
        ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::ClassesRoot,
                                           scheme + "\\shell\\open\\ddeexec", key),
                  platform::kRegOk);
        // The DDE command is "%1", so the server receives the link itself.
        key.SetString("", "%1");
        platform::RegKey sub;
        // Empty strings leave these keys out, so the defaults can be tested.
        if (!application.empty() && key.CreateSub("Application", sub) == platform::kRegOk)
            sub.SetString("", application);
        if (!topic.empty() && key.CreateSub("Topic", sub) == platform::kRegOk)
            sub.SetString("", topic);
    }
    // %L is quoted, so the link must arrive as one argument.
    std::string QuotedProgram() const { return "\"" + program_.string() + "\" \"%L\""; }

    // A DDE server like the client's: topic check, then the execute answer.
    void Serve(const std::string& service, const std::string& topic, uint32_t answer) {
        // Accepts a connect only for the expected topic, answering 1 or 0; every other transaction
        // has its data recorded and is answered with answer.
        server_ = platform::DdeInstance::Initialize([=, this](const DdeTransaction& transaction) {
            if (transaction.type == DdeTransactionType::Connect)
                return transaction.topic == topic ? 1u : 0u;
            received_.push_back(transaction.data);
            return answer;
        });
        ASSERT_TRUE(server_ && server_->RegisterService(service));
    }

    // Opens on another thread while this one runs the server's callbacks;
    // `serveWhenStarted` starts the server once the program has run.
    platform::UrlOpenResult Open(const std::string& url,
                                 std::optional<uint32_t> serveWhenStarted = std::nullopt) {
        platform::UrlOpenOptions options;
        // Twenty seconds gives a started program time to come up and serve; without a later
        // server, 300 ms is enough for the failure cases.
        options.retryFor = 20s;
        options.retryEvery = 20ms;
        if (!serveWhenStarted) options.retryFor = 300ms;
        // Captures by reference; done.get() is reached before this function returns.
        auto done = std::async(std::launch::async, [&] { return platform::OpenUrl(url, options); });
        while (done.wait_for(0ms) != std::future_status::ready) {
            platform::WaitAndPumpPostedWork(5ms);
            // Starts the server once, and only after the script's output appears, that is, after
            // the program has run.
            if (serveWhenStarted && !server_ && std::filesystem::exists(started_))
                Serve("KorvanaTest", "URL", *serveWhenStarted);
        }
        return done.get();
    }

    // The arguments the program was started with, or nothing.
    std::optional<std::vector<std::string>> StartedWith() const {
        if (!std::filesystem::exists(started_)) return std::nullopt;
        std::vector<std::string> lines;
        std::string text = ReadFile(started_);
        // Only lines ending in a newline are taken; the script ends each line with one.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    std::filesystem::path program_;
    std::filesystem::path started_;
    // Built after machine_, a member of the base, so Scratch() is ready; each test gets its own
    // folder for DDE services.
    ScopedRuntimeFolder runtime_{machine_.Scratch() / "runtime"};
    // Null until Serve; Open checks it to start the server only once.
    std::unique_ptr<platform::DdeInstance> server_;
    std::vector<std::string> received_;
};

TEST_F(UrlOpenerTest, ARunningProgramGetsTheLinkByDde) {
    RegisterScheme("magnet", QuotedProgram());
    // The service name differs in case from the registered Application, so DDE names must match
    // ignoring case.
    Serve("korvanatest", "URL", DDE_FACK);

    const auto result = Open(kTrickyLink);
    EXPECT_EQ(result.outcome, UrlOpenOutcome::Delivered) << result.message;
    EXPECT_EQ(platform::UrlOpenExitCode(result.outcome), 0);
    EXPECT_EQ(received_, std::vector<std::string>{kTrickyLink});
    // A running server was found, so the program never started.
    EXPECT_FALSE(StartedWith());
}

TEST_F(UrlOpenerTest, WithoutAServerTheProgramIsStartedAndTheLinkFollowsByDde) {
    // A scheme registered in upper case still matches a link written in lower case.
    RegisterScheme("MAGNET", QuotedProgram());

    const auto result = Open(kTrickyLink, DDE_FACK);
    EXPECT_EQ(result.outcome, UrlOpenOutcome::Delivered) << result.message;
    EXPECT_EQ(received_, std::vector<std::string>{kTrickyLink});
    // The link is one argument, exactly as given: nothing in it was run.
    EXPECT_EQ(StartedWith(), (std::vector<std::string>{"1", kTrickyLink}));
    // Had a shell run the link, the command inside it would have created this file.
    EXPECT_FALSE(std::filesystem::exists(machine_.Scratch() / "pwned"));
}

TEST_F(UrlOpenerTest, FailuresHaveTheirOwnOutcomeAndExitCode) {
    RegisterScheme("magnet", QuotedProgram());
    // A scheme whose program doesn't exist, for the StartFailed case.
    RegisterScheme("gnutella", "\"" + (machine_.Scratch() / "missing").string() + "\" \"%1\"");

    const struct {
        const char* what;
        std::string url;
        std::optional<uint32_t> serverAnswer;  // a server runs from the start
        std::string serverTopic;
        UrlOpenOutcome outcome;
        int exitCode;
    } cases[] = {
        {"the server does not process it", "magnet:?x", 0u, "URL", UrlOpenOutcome::NotAccepted, 1},
        {"the server refuses the topic", "magnet:?x", DDE_FACK, "Other",
         UrlOpenOutcome::NotAccepted, 1},
        {"no registered scheme", "gnet:host:1.2.3.4", std::nullopt, "", UrlOpenOutcome::NoHandler,
         3},
        {"not a link", "C:\\file.txt", std::nullopt, "", UrlOpenOutcome::NoHandler, 3},
        {"the program is missing", "gnutella:x", std::nullopt, "", UrlOpenOutcome::StartFailed, 4},
        {"the program never serves", "magnet:?x", std::nullopt, "", UrlOpenOutcome::NoAnswer, 5},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.what);
        // Each case starts with no server unless it sets one up.
        server_.reset();
        if (failure.serverAnswer) Serve("KorvanaTest", failure.serverTopic, *failure.serverAnswer);
        // No serveWhenStarted, so each attempt gives up after 300 ms.
        const auto result = Open(failure.url);
        EXPECT_EQ(result.outcome, failure.outcome) << result.message;
        EXPECT_EQ(platform::UrlOpenExitCode(result.outcome), failure.exitCode);
        EXPECT_FALSE(result.message.empty());
    }
}

TEST_F(UrlOpenerTest, WithoutDdeTheProgramIsJustStarted) {
    RegisterScheme("gnet", QuotedProgram(), false);
    const auto result = Open("gnet:host:10.0.0.5:6346");
    EXPECT_EQ(result.outcome, UrlOpenOutcome::Started) << result.message;
    // The program writes its arguments while we go on; wait for them.
    while (!StartedWith()) platform::WaitAndPumpPostedWork(5ms);
    EXPECT_EQ(StartedWith(), (std::vector<std::string>{"1", "gnet:host:10.0.0.5:6346"}));
}

TEST_F(UrlOpenerTest, MissingApplicationAndTopicTakeTheShellsDefaults) {
    // The program's file name without its extension, and "System".
    RegisterScheme("magnet", QuotedProgram(), true, "", "");
    // "fake-client" is the script's file name, "fake-client.sh", without its extension.
    Serve("fake-client", "System", DDE_FACK);
    EXPECT_EQ(Open("magnet:?x").outcome, UrlOpenOutcome::Delivered);
    EXPECT_EQ(received_, std::vector<std::string>{"magnet:?x"});
}

TEST(UrlOpenerCommandTest, CommandLinesSplitLikeTheShellsAndTakeTheLinkAsOneArgument) {
    const std::string link = "magnet:?dn=a \"b\" %1";
    const struct {
        std::string commandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {"\"C:\\Program Files\\Korvana\\client.exe\" \"%L\"",
         {"C:\\Program Files\\Korvana\\client.exe", link}},
        {"/usr/bin/korvana %1 --tray", {"/usr/bin/korvana", link, "--tray"}},
        {"  prog\t%l  \"100%%\"  ", {"prog", link, "100%"}},
        {"prog \"\" x\"y z\"w", {"prog", "", "xy zw"}},
        {"prog --name=%L%%2", {"prog", "--name=" + link + "%2"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::CommandArguments(c.commandLine, link), c.arguments) << c.commandLine;
    // DdeCommandText puts the link in place of %1 as it stands, with no quotes added, and turns %%
    // into %.
    EXPECT_EQ(platform::DdeCommandText("[open(\"%1\")] 100%%", "x"), "[open(\"x\")] 100%");
}

}  // namespace
