/*
 * Tests the document object that creates the file-sharing engine through the fake engine's
 * creator. They check the exact order of calls it makes at start-up and at teardown, how saved
 * preferences choose the connect and force calls, the engine version rule and the
 * connection-status query. Each test points the fake engine at a fresh scratch folder. A
 * message-box recorder captures dialogs as data. Start builds a document and runs start-up inside
 * its constructor. Resetting the pointer runs teardown, so its calls can be read from the fake's
 * log.
 */
#include "client/app/Cwynp2pDoc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pApp.h"
#include "client/support/FakeEngine.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "support/TempPlatformRoot.h"

using platform::Variant;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::FakeEngine;
using testing_support::PlatformTest;
using testing_support::WriteFile;

namespace {

// One recorded message box. The defaulted equality lets gmock matchers compare whole boxes field
// by field.
struct ShownBox {
    std::string text, caption;
    unsigned flags;
    bool operator==(const ShownBox&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it to print a ShownBox in failure
// messages instead of raw bytes.
void PrintTo(const ShownBox& box, std::ostream* out) {
    *out << box.caption << ": " << box.text << " (" << box.flags << ")";
}

// The exact box expected for an error: the given text, caption "Error" and only the error icon
// flag. Any extra flag bit makes the comparison fail.
ShownBox ErrorBox(const std::string& text) {
    return {text, "Error", platform::kMbIconError};
}

// Collects the message boxes shown while it lives.
class BoxRecorder {
  public:
    BoxRecorder() {
        // The handler answers OK to every box, so code that waits on the user carries on as if OK
        // were pressed. The previous handler is kept so the destructor can put it back.
        previous_ = platform::SetMessageBoxHandler(
            [this](const std::string& text, const std::string& caption, unsigned flags) {
                boxes.push_back({text, caption, flags});
                return int{platform::kIdOk};
            });
    }
    // Restoring matters because the installed lambda captures this and must not be called once the
    // recorder is gone.
    ~BoxRecorder() { platform::SetMessageBoxHandler(previous_); }
    std::vector<ShownBox> boxes;

  private:
    platform::MessageBoxHandler previous_;
};

}  // namespace

// boxes_ is a member, so the recorder is installed for the whole test body, including the
// destruction of documents held in local pointers.
class Cwynp2pDocTest : public PlatformTest {
  protected:
    // The folder ends in a slash. The expected log paths append "Data\\..." straight after it,
    // while the Schemas path gets an extra backslash first.
    Cwynp2pDocTest() : folder_((machine_.Scratch() / "engine").string() + "/") {
        std::filesystem::create_directories(folder_);
        engine_.SetEngineFolder(folder_);
    }

    // Start-up runs inside the constructor, so the fake's log is complete when this returns.
    std::unique_ptr<Cwynp2pDoc> Start() {
        return std::make_unique<Cwynp2pDoc>(&app_, engine_.Creator());
    }
    void WriteLocal(const std::string& lines) {
        // The client's own settings file sits beside the engine's files under Data, in a [Local]
        // section.
        WriteFile(folder_ + "Data/GnuConfigEx.ini", "[Local]\n" + lines);
    }

    std::string folder_;
    FakeEngine engine_;
    Cwynp2pApp app_;
    BoxRecorder boxes_;
};

// With no settings file, start-up first asks for the engine version (core 18), then makes plain
// core calls. It advises five sinks, puts the name, version and a fixed tag, and reads core 2. It
// hands paths to meta, prefs and cache, and finally connects to networks 1 and 2 with a cache
// entry for each.
TEST_F(Cwynp2pDocTest, StartUpTalksToTheEngineInOrder) {
    GuiSettings settings;
    settings.Name = "My Client";
    app_.SetSettings(settings);
    auto doc = Start();

    ASSERT_FALSE(doc->EngineFailed());
    // Exactly one object is created by prog id during start-up.
    EXPECT_THAT(engine_.CreatedProgIds(), ElementsAre("GnucCOM.Core"));
    const std::string version = Cwynp2pDoc::ProductVersion();
    EXPECT_EQ(doc->ClientVersion(), version);
    EXPECT_EQ(doc->EngineFolder(), folder_);
    // No settings file: connect to both networks, force nothing.
    EXPECT_THAT(engine_.LogLines(), ElementsAreArray(std::vector<std::string>{
                                        "core 18()",
                                        "core 9()",
                                        "core 5()",
                                        "core 6()",
                                        "core 23()",
                                        "core 7()",
                                        "core 10()",
                                        "core 11()",
                                        "core 12()",
                                        "network advise {7468213E-010E-4EC6-A17D-642E909BA7EC}",
                                        "share advise {284477E4-A7CB-4055-9E1B-0EA7CBA28945}",
                                        "search advise {E2032EC2-A9AC-4ED7-9BDB-EBECACF076F2}",
                                        "download advise {0BE385A3-85A5-4722-B677-68DAE891FF21}",
                                        "upload advise {CB971AC0-6408-40DA-A540-92F9F256F51F}",
                                        "core put 16(\"My Client\")",
                                        "core put 17(\"" + version + "\")",
                                        "core put 22(\"WYN\")",
                                        "core get 2()",
                                        "meta 1(\"" + folder_ + "\\Schemas\")",
                                        "prefs 1(\"" + folder_ + "Data\\GnuConfig.ini\")",
                                        "prefs 3(\"" + folder_ + "Data\\GnuBlocked.net\")",
                                        "cache 1(\"" + folder_ + "Data\\GnuCache.net\")",
                                        "cache 3(\"" + folder_ + "Data\\WebCache.net\")",
                                        "core 24(1)",
                                        "core 24(2)",
                                        "cache 16(\"gnutella\")",
                                        "cache 16(\"gnutella2\")",
                                    }));
    // A successful start shows no message box.
    EXPECT_TRUE(boxes_.boxes.empty());
    // Network() and Upload() must hand out the fake's own sub-objects, compared by address.
    EXPECT_EQ(doc->Network().get(), &engine_.Network());
    EXPECT_EQ(doc->Upload().get(), &engine_.Upload());
}

// Which connect and force calls start-up makes, from the saved preferences.
TEST_F(Cwynp2pDocTest, ConnectsAndForcesModesAsThePreferencesSay) {
    // Each case lists only the connect (core 24) and force (network 47) lines expected, in order.
    // Every other log line is filtered out.
    struct Case {
        const char* settings;
        std::vector<std::string> calls;
    } const cases[] = {
        {"AutoConnect=1\nConnectGnutella=1\nConnectG2=0\n", {"core 24(1)"}},
        {"AutoConnect=1\nConnectGnutella=0\nConnectG2=1\n", {"core 24(2)"}},
        {"AutoConnect=1\nConnectGnutella=0\nConnectG2=0\n", {}},
        // Forcing a mode does not depend on connecting.
        {"AutoConnect=0\nForceGnuUltra=1\n", {"network 47(true, 1)"}},
        {"AutoConnect=0\nForceG2Hub=1\n", {"network 47(true, 2)"}},
        {"AutoConnect=1\nConnectGnutella=1\nConnectG2=1\nForceGnuUltra=1\nForceG2Hub=1\n",
         {"core 24(1)", "core 24(2)", "network 47(true, 1)", "network 47(true, 2)"}},
    };
    // For example, AutoConnect=0 gives no core 24 line at all, even though no ConnectGnutella key
    // is given and the test with no settings file connects to both networks. Forcing a mode does
    // not depend on connecting. In the last case, both force calls follow both connect calls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The same folder is reused across cases. WriteLocal replaces the file, and ClearLog drops
        // the previous iteration's teardown lines, so each check sees only its own start-up.
        WriteLocal(c.settings);
        engine_.ClearLog();
        auto doc = Start();
        std::vector<std::string> calls;
        for (const std::string& line : engine_.LogLines())
            if (line.starts_with("core 24") || line.starts_with("network 47"))
                calls.push_back(line);
        EXPECT_EQ(calls, c.calls);
    }
}

// Teardown must write the client's file before the engine saves its preferences. The prefs 2
// handler reads Paging from disk at that moment, and it has to see the edited 9, not the 7 written
// before start.
TEST_F(Cwynp2pDocTest, TeardownSavesOurPreferencesBeforeTheEngineFilesThenLetsGo) {
    WriteLocal("Paging=7\n");
    auto doc = Start();
    ASSERT_EQ(doc->LocalSettings()->Paging, 7);
    doc->LocalSettings()->Paging = 9;

    const std::string ourFile = folder_ + "Data/GnuConfigEx.ini";
    std::string pagingWhenEngineSaved;
    // The callback runs during teardown, in place of the fake's normal reply to prefs 2. It
    // returns an empty Variant as the call's result.
    engine_.Prefs().Handle(2, [&](std::vector<Variant>&) {
        pagingWhenEngineSaved =
            platform::GetPrivateProfileString("Local", "Paging", "", 256, ourFile);
        return Variant();
    });
    engine_.ClearLog();
    // Destroying the document runs teardown.
    doc.reset();

    EXPECT_EQ(pagingWhenEngineSaved, "9");
    // The engine files are saved first. Then the sinks are unadvised in the reverse of the order
    // they were advised in at start-up.
    EXPECT_THAT(engine_.LogLines(), ElementsAreArray(std::vector<std::string>{
                                        "prefs 2(\"" + folder_ + "Data\\GnuConfig.ini\")",
                                        "prefs 4(\"" + folder_ + "Data\\GnuBlocked.net\")",
                                        "cache 5(\"" + folder_ + "Data\\GnuCache.net\")",
                                        "upload unadvise {CB971AC0-6408-40DA-A540-92F9F256F51F}",
                                        "download unadvise {0BE385A3-85A5-4722-B677-68DAE891FF21}",
                                        "search unadvise {E2032EC2-A9AC-4ED7-9BDB-EBECACF076F2}",
                                        "share unadvise {284477E4-A7CB-4055-9E1B-0EA7CBA28945}",
                                        "network unadvise {7468213E-010E-4EC6-A17D-642E909BA7EC}",
                                    }));
    // Every sub-object must be left without sinks, so no later event can call into the destroyed
    // document.
    for (auto* object : {&engine_.Network(), &engine_.Share(), &engine_.Search(),
                         &engine_.Download(), &engine_.Upload()})
        EXPECT_FALSE(object->HasEventSinks()) << object->Name();
}

TEST(Cwynp2pDocVersionRule, AcceptsOneZeroZeroZeroAndLater) {
    struct Case {
        const char* version;
        bool accepted;
    } const cases[] = {
        {"1.0.0.0", true}, {"1.0.10.0", true}, {"2.0.0.0", true},
        {"1.0.0.1", true}, {"0.9.9.9", false}, {"2.1", false},
        {"1.0", false},    {"", false},        {"abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cwynp2pDoc::EngineVersionAccepted(c.version), c.accepted) << c.version;
}

// When creation fails with class-not-registered, one error box is shown and no call reaches the
// engine. Teardown then also makes no call, since there is nothing to unadvise.
TEST_F(Cwynp2pDocTest, AnEngineThatCannotBeCreatedStopsStartUpWithAMessage) {
    engine_.FailCreation(platform::REGDB_E_CLASSNOTREG);
    auto doc = Start();

    EXPECT_TRUE(doc->EngineFailed());
    EXPECT_THAT(boxes_.boxes, ElementsAre(ErrorBox("Could not load GnucDNA")));
    EXPECT_TRUE(engine_.LogLines().empty());
    doc.reset();
    EXPECT_TRUE(engine_.LogLines().empty());
}

// A too-old engine is rejected right after the version query. LocalSettings stays null and the
// client's settings file is never created, so teardown has to cope with a half-built document.
TEST_F(Cwynp2pDocTest, AnEngineTooOldStopsStartUpBeforeAnythingElse) {
    engine_.SetVersion("0.9.9.9");
    auto doc = Start();

    EXPECT_TRUE(doc->EngineFailed());
    EXPECT_THAT(boxes_.boxes,
                ElementsAre(ErrorBox("GnucDNA 1.0.0.0 or higher needed, please update")));
    EXPECT_EQ(doc->LocalSettings(), nullptr);
    doc.reset();
    // Asked for its version, then nothing: no sub-object, no file, no sink.
    EXPECT_THAT(engine_.LogLines(), ElementsAre("core 18()"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "Data/GnuConfigEx.ini"));
}

// When not connecting, the status is 2 whatever the node counts. When connecting, it is 1 if the
// network has nodes and 0 if not. The overall status counts either network: connecting with 0
// nodes on network 1 and 5 on network 2 gives overall 1, network 1 gives 0 and network 2 gives 1.
TEST_F(Cwynp2pDocTest, ConnectionStatusFromConnectingAndNodeCounts) {
    auto doc = Start();
    struct Case {
        bool connecting;
        int32_t gnutellaNodes, g2Nodes;
        int32_t overall, gnutella, g2;
    } const cases[] = {
        // Node counts do not matter when not connecting.
        {false, 0, 0, 2, 2, 2}, {false, 3, 4, 2, 2, 2}, {true, 0, 0, 0, 0, 0},
        {true, 1, 0, 1, 1, 0},  {true, 0, 5, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // The overall query reads core 8 and the per-network query reads core 26, so both are
        // primed with the same flag to keep each case consistent.
        engine_.Core().Returns(8, Variant(c.connecting));
        engine_.Core().Returns(26, Variant(c.connecting));
        // ReturnsFor keys the reply on the argument, so each network's count is set separately.
        engine_.Network().ReturnsFor(46, {Variant(int32_t{1})}, Variant(c.gnutellaNodes));
        engine_.Network().ReturnsFor(46, {Variant(int32_t{2})}, Variant(c.g2Nodes));
        EXPECT_EQ(doc->ConnectionStatus(), c.overall);
        EXPECT_EQ(doc->ConnectionStatus(1), c.gnutella);
        EXPECT_EQ(doc->ConnectionStatus(2), c.g2);
    }
    // The overall status asks core 8 and then both node counts. The per-network status asks core
    // 26 with that network, then only that network's count. core 26 still answers true from the
    // last case, so the count is read.
    engine_.ClearLog();
    engine_.Core().Returns(8, Variant(true));
    doc->ConnectionStatus();
    EXPECT_THAT(engine_.LogLines(), ElementsAre("core 8()", "network 46(1)", "network 46(2)"));
    engine_.ClearLog();
    doc->ConnectionStatus(2);
    EXPECT_THAT(engine_.LogLines(), ElementsAre("core 26(2)", "network 46(2)"));
}
