/*
 * Tests the preferences page view. It answers "Get" commands with one "field|SEPERATOR|value"
 * reply and turns "Save", "Add", "Remove" and "Load" commands into engine calls, local settings
 * changes, run-key writes or page-function calls. The fixture backs engine properties with maps
 * and lists so that saved values can be read back, and serves shared folders from a record table.
 * Replies, Reply and Calls each send one command and collect either the page replies or the engine
 * log it produced.
 */
#include "client/pages/CViewPreference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/support/EngineRecords.h"
#include "client/support/FakeLinkRegistration.h"
#include "client/support/FakeShell.h"
#include "client/support/PageTest.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace {

using platform::DispId;
using platform::Variant;
using testing_support::FakeEngineObject;

// The separator between tokens in addresses and between field and value in replies.
const std::string S = "|SEPERATOR|";

// Properties that keep what is put into them and give it back.
void Remember(FakeEngineObject& object, std::map<DispId, Variant>& store,
              std::initializer_list<DispId> ids) {
    for (DispId id : ids) {
        object.Handle(id, [&store, id](std::vector<Variant>& args) {
            if (args.size() == 1) {
                // Deref stores a by-reference argument as its value.
                store[id] = args[0].Deref();
                return Variant();
            }
            return store[id];
        });
    }
}

// A list of the prefs object: read method gives it, write method replaces it.
void KeepList(FakeEngineObject& object, std::vector<std::string>& list, DispId read, DispId write) {
    object.Handle(read, [&list](std::vector<Variant>&) { return Variant(list); });
    object.Handle(write, [&list](std::vector<Variant>& args) {
        list = args.at(0).Deref().ToStrings();
        return Variant();
    });
}

// The engine's shared folders: id → path, recursive, file count.
struct Folder {
    // Each field is served by its own engine call in the fixture.
    std::string path;
    bool recursive = false;
    int32_t files = 0;
};

class CViewPreferenceTest : public testing_support::PageTest {
  protected:
    CViewPreferenceTest() {
        // These prefs ids round-trip through the prefs map.
        Remember(engine.Prefs(), prefs, {6,  8,  17, 19, 26, 28, 29, 30, 33, 34, 35,
                                         41, 42, 43, 45, 46, 47, 48, 49, 50, 51, 62});
        Remember(engine.Share(), shareProps, {27});
        // Each list gets a read id and a write id, for example 54 reads the permanent hosts and 55
        // writes them.
        KeepList(engine.Prefs(), permHosts, 54, 55);
        KeepList(engine.Prefs(), hostFilters, 56, 57);
        KeepList(engine.Prefs(), wordFilters, 58, 59);
        KeepList(engine.Prefs(), blocked, 60, 61);

        auto& share = engine.Share();
        // Folder ids come from call 16. Calls 17 to 19 give a folder's path, recursive flag and
        // file count.
        folders.ServeIds(share, 16);
        folders.ServeField(share, 17, &Folder::path);
        folders.ServeField(share, 18, &Folder::recursive);
        folders.ServeField(share, 19, &Folder::files);

        // The view is created only after every handler is in place, so its first update already
        // reaches them.
        view = std::make_unique<CViewPreference>(*doc, browser, &registration);
        view->OnInitialUpdate();
        LoadPage();
        // ShowList is defined after loading because the Load commands call it.
        page->Define("ShowList");
        // Clearing the log keeps the first update's engine calls out of every test.
        engine.ClearLog();
    }
    ~CViewPreferenceTest() override { view.reset(); }

    std::vector<std::string> Replies(std::initializer_list<std::string> tokens) {
        page->calls.clear();
        Send(tokens);
        return page->SetDataItems();
    }
    std::string Reply(std::initializer_list<std::string> tokens) {
        const auto items = Replies(tokens);
        // Anything but exactly one reply becomes a marker such as "<0 replies>", so a failed
        // comparison shows the count.
        return items.size() == 1 ? items[0] : "<" + std::to_string(items.size()) + " replies>";
    }
    // The engine calls one command makes.
    std::vector<std::string> Calls(std::initializer_list<std::string> tokens) {
        engine.ClearLog();
        Send(tokens);
        return engine.LogLines();
    }
    // The document's local settings, where the client-only flags are stored.
    CLocalSettings& Local() { return *doc->LocalSettings(); }

    std::map<DispId, Variant> prefs;
    std::map<DispId, Variant> shareProps;
    std::vector<std::string> permHosts, hostFilters, wordFilters, blocked;
    testing_support::EngineRecords<Folder> folders;
    testing_support::FakeLinkRegistration registration;
    std::unique_ptr<CViewPreference> view;
};

TEST_F(CViewPreferenceTest, InitialUpdateAndDestroy) {
    EXPECT_TRUE(browser.navigations.at(0).ends_with("/Gui/Templates/preferences.html"));
    EXPECT_EQ(browser.windowText, "Preference");
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Preferences), view.get());
    view->OnDestroy();
    EXPECT_EQ(doc->GetPageWindow(PageSlot::Preferences), nullptr);
}

TEST_F(CViewPreferenceTest, GetReplies) {
    prefs[6] = Variant(platform::ParseIPv4("1.2.3.4"));
    prefs[8] = Variant(int32_t{6346});
    prefs[17] = Variant(true);
    prefs[19] = Variant(int32_t{30});
    prefs[26] = Variant(false);
    prefs[29] = Variant(int32_t{-1});
    prefs[30] = Variant(int32_t{-1});
    prefs[33] = Variant("C:\\Down loads\\x");
    prefs[42] = Variant(int32_t{0});
    prefs[45] = Variant(int32_t{4});
    prefs[46] = Variant(int32_t{0});
    prefs[47] = Variant(false);
    prefs[48] = Variant(0.5f);
    prefs[49] = Variant(0.0f);
    prefs[50] = Variant(0.05f);
    prefs[51] = Variant(12.5f);
    prefs[62] = Variant("");
    shareProps[27] = Variant(int32_t{40});
    Local().TrayOnMin = 1;
    Local().TrayOnClose = 0;
    Local().SwitchToTransfers = 1;
    Local().Paging = 25;

    const std::pair<std::string, std::string> cases[] = {
        {"GetForcedIP", "1.2.3.4"},
        {"GetForcedPort", "6346"},
        {"GetTrayOnMim", "1"},
        {"GetTrayOnClose", "0"},
        {"getswitchtotransfer", "1"},
        {"GetAbleUltraOrHub", "1"},
        {"GetBehindFirewall", "0"},
        {"GetMaxLeaf", "30"},
        {"GetUltraPeerKeepAtLeastConnections", "4294967295"},
        {"GetUltraPeerKeepMaxConnections", "4294967295"},
        {"GetSaveDownloadsDir", "C:\\\\Down loads\\\\x"},
        {"GetSavePartialsDir", ""},
        {"GetMaxReply", ""},
        {"GetMaxSimDownloads", "4"},
        {"GetMaxSimUploads", ""},
        {"GetDisableMultiSource", "1"},
        {"GetLimitUpload", "0.50"},
        {"GetLimitDownload", ""},
        {"GetDropDownloadsUnder", "0.05"},
        {"GetDropUploadsUnder", "12.50"},
        {"GetRecordsPerPage", "25"},
        {"GetHashSpeed", "40"},
    };
    // Flags read as 1 or 0, though DisableMultiSource shows the opposite of what is stored. -1 in
    // these connection counts reads as 4294967295, and backslashes are doubled. Zero integers,
    // zero floats and empty strings give an empty value. Floats get two decimals. Names match
    // without regard to case.
    for (const auto& [command, value] : cases)
        EXPECT_EQ(Reply({command, "field"}), "field" + S + value) << command;

    // A Get needs exactly its field name.
    EXPECT_EQ(Replies({"GetMaxLeaf"}).size(), 0u);
    EXPECT_EQ(Replies({"GetMaxLeaf", "a", "b"}).size(), 0u);
    // An unknown Get gives no reply at all.
    EXPECT_EQ(Replies({"GetNoSuchSetting", "field"}).size(), 0u);
}

TEST_F(CViewPreferenceTest, MaxReplyRoundTrip) {
    // Without a value SaveMaxReply writes 0, which reads back as an empty field.
    EXPECT_EQ(Calls({"SaveMaxReply"}), std::vector<std::string>{"prefs put 42(0)"});
    EXPECT_EQ(Reply({"GetMaxReply", "maxreply"}), "maxreply" + S);
    Send({"SaveMaxReply", "250"});
    EXPECT_EQ(Reply({"GetMaxReply", "maxreply"}), "maxreply" + S + "250");
}

TEST_F(CViewPreferenceTest, SaveCommandsPutTheirValues) {
    struct Case {
        std::vector<std::string> tokens;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{"SaveForcedIP", "1.2.3.4"},
         {"prefs put 6(" + std::to_string(platform::ParseIPv4("1.2.3.4")) + ")"}},
        {{"SaveForcedIP", "not an address"}, {"prefs put 6(4294967295)"}},
        {{"SaveForcedIP"}, {"prefs put 6(0)"}},
        {{"SaveForcedPort", "6347"}, {"prefs put 8(6347)"}},
        {{"SaveForcedPort"}, {"prefs put 8(0)"}},
        {{"SaveMaxLeaf", "12abc"}, {"prefs put 19(12)"}},
        {{"SaveMaxLeaf"}, {}},
        {{"SaveChildKeepAtLeastConnections", "x"}, {"prefs put 28(0)"}},
        {{"SaveChildKeepAtLeastConnections", "1", "2"}, {}},
        {{"SaveUltraPeerKeepAtLeastConnections"}, {"prefs put 29(-1)"}},
        {{"SaveUltraPeerKeepMaxConnections"}, {"prefs put 30(-1)"}},
        {{"SaveUltraPeerKeepMaxConnections", "1", "2"}, {"prefs put 30(-1)"}},
        {{"SaveUltraPeerKeepMaxConnections", " 12"}, {"prefs put 30(12)"}},
        {{"SaveMaxSimDownloads"}, {"prefs put 45(0)"}},
        {{"SaveMaxSimUploads", "-2"}, {"prefs put 46(-2)"}},
        {{"SaveDisableMultiSource", "0"}, {"prefs put 47(true)"}},
        {{"SaveDisableMultiSource", "1"}, {"prefs put 47(false)"}},
        {{"SaveDisableMultiSource"}, {}},
        {{"SaveBehindFirewall", "5"}, {"prefs put 26(true)"}},
        {{"SaveDoubleCheckResults", "0"}, {"prefs put 34(false)"}},
        {{"SaveDontDisplayFiltered", "1"}, {"prefs put 35(true)"}},
        {{"SaveSendResultsWhenAvailable", "1"}, {"prefs put 43(true)"}},
        {{"SaveIncludePath", "-1"}, {"prefs put 41(true)"}},
        {{"SaveIncludePath"}, {}},
        {{"SaveHashSpeed", "100"}, {"share put 27(100)"}},
        {{"SaveHashSpeed", "1"}, {"share put 27(1)"}},
        {{"SaveHashSpeed", "0"}, {"share put 27(5)"}},
        {{"SaveHashSpeed", "101"}, {"share put 27(5)"}},
        {{"SaveHashSpeed"}, {"share put 27(5)"}},
        {{"SaveNoSuchSetting", "1"}, {}},
    };
    // Leading spaces and trailing junk are skipped, so "12abc" gives 12, and non-numbers give 0.
    // An address that does not parse gives 4294967295. Any nonzero flag is true, but
    // DisableMultiSource stores the opposite. Hash speed outside 1 to 100, or missing, becomes 5.
    // A missing or extra argument is ignored by some settings and falls back to 0 or -1 in others.
    for (const Case& c : cases) {
        engine.ClearLog();
        // Built as a raw address so that the exact tokens, including missing ones, reach the view.
        std::string address = "wyn:";
        for (const std::string& token : c.tokens) address += S + token;
        browser.FireBeforeNavigate(address);
        EXPECT_EQ(engine.LogLines(), c.calls) << address;
    }
}

TEST_F(CViewPreferenceTest, FloatSettingsAreThirtyTwoBitAndSentWithTwoDecimals) {
    Send({"SaveLimitDownload", "12.345"});
    // The value is stored as the 32-bit float 12.345f and read back rounded to two decimals,
    // 12.35.
    EXPECT_EQ(prefs[49], Variant(12.345f));
    EXPECT_EQ(Reply({"GetLimitDownload", "f"}), "f" + S + "12.35");
    Send({"SaveLimitUpload", "abc"});
    // Non-numeric text stores 0, which reads back as an empty field.
    EXPECT_EQ(prefs[48], Variant(0.0f));
    EXPECT_EQ(Reply({"GetLimitUpload", "f"}), "f" + S);
    Send({"SaveDropDownloadsUnder", "0.001"});
    // A nonzero value below 0.005 still shows as 0.00, not as empty.
    EXPECT_EQ(Reply({"GetDropDownloadsUnder", "f"}), "f" + S + "0.00");
    Send({"SaveDropUploadsUnder"});
    EXPECT_EQ(prefs[51], Variant(0.0f));
}

TEST_F(CViewPreferenceTest, RecordsPerPage) {
    // A value below 1, a non-number or no value at all resets paging to 50.
    const std::pair<std::vector<std::string>, int32_t> cases[] = {
        {{"SaveRecordsPerPage", "20"}, 20}, {{"SaveRecordsPerPage", "0"}, 50},
        {{"SaveRecordsPerPage", "-3"}, 50}, {{"SaveRecordsPerPage", "abc"}, 50},
        {{"SaveRecordsPerPage"}, 50},
    };
    for (const auto& [tokens, paging] : cases) {
        // Set to something else before each case so that every case's result is visible.
        Local().Paging = 7;
        std::string address = "wyn:";
        for (const std::string& token : tokens) address += S + token;
        browser.FireBeforeNavigate(address);
        EXPECT_EQ(Local().Paging, paging) << address;
    }
    EXPECT_EQ(Reply({"GetRecordsPerPage", "r"}), "r" + S + "50");
}

TEST_F(CViewPreferenceTest, ClientFlagsAreStoredAsZeroOrOne) {
    const std::pair<std::string, uint8_t CLocalSettings::*> flags[] = {
        {"TrayOnMim", &CLocalSettings::TrayOnMin},
        {"TrayOnClose", &CLocalSettings::TrayOnClose},
        {"ShowSplash", &CLocalSettings::ShowSplash},
        {"AutoConnect", &CLocalSettings::AutoConnect},
        {"SwitchToTransfer", &CLocalSettings::SwitchToTransfers},
    };
    for (const auto& [name, member] : flags) {
        // Any nonzero number stores 1 and text stores 0.
        Send({"Save" + name, "7"});
        EXPECT_EQ(Local().*member, 1) << name;
        EXPECT_EQ(Reply({"Get" + name, "f"}), "f" + S + "1") << name;
        Send({"Save" + name, "abc"});
        EXPECT_EQ(Local().*member, 0) << name;
        Send({"Save" + name});  // no argument: nothing changes
        EXPECT_EQ(Local().*member, 0) << name;
        Send({"Save" + name, "-1"});
        EXPECT_EQ(Local().*member, 1) << name;
    }
    EXPECT_TRUE(engine.LogLines().empty()) << "these flags are the client's only";
}

TEST_F(CViewPreferenceTest, ConnectingAndForcedModesCallTheEngine) {
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"SaveConnectToGnutella", "1"}, {"core 24(1)"}},
        {{"SaveConnectToGnutella", "0"}, {"core 25(1)"}},
        {{"SaveConnectToGnutella2", "1"}, {"core 24(2)"}},
        {{"SaveConnectToGnutella2", "0"}, {"core 25(2)"}},
        {{"SaveForceUltraPeer", "1"}, {"network 47(true, 1)"}},
        {{"SaveForceG2Hub", "2"}, {"network 47(true, 2)"}},
        {{"SaveAbleUltraOrHub", "3"}, {"prefs put 17(true)"}},
        {{"SaveAbleUltraOrHub", "0"},
         {"prefs put 17(false)", "network 47(false, 1)", "network 47(false, 2)"}},
        {{"SaveAbleUltraOrHub"}, {}},
    };
    // Connect flags only call the engine. A forced mode passes true with 1 for ForceUltraPeer and
    // 2 for ForceG2Hub. Turning AbleUltraOrHub off also clears both forced modes, after writing
    // the flag.
    for (const auto& [tokens, calls] : cases) {
        engine.ClearLog();
        std::string address = "wyn:";
        for (const std::string& token : tokens) address += S + token;
        browser.FireBeforeNavigate(address);
        EXPECT_EQ(engine.LogLines(), calls) << address;
    }
}

TEST_F(CViewPreferenceTest, TurningUltrapeerOffClearsTheForcedModes) {
    // Kept for the check at the end: the forced-mode changes must leave this flag as it was.
    const uint8_t connect = Local().ConnectGnutella;
    Send({"SaveForceUltraPeer", "1"});
    Send({"SaveForceG2Hub", "1"});
    EXPECT_EQ(Reply({"GetForceUltraPeer", "f"}), "f" + S + "1");
    Send({"SaveAbleUltraOrHub", "0"});
    // Turning ultrapeer ability off clears both forced modes, and all three read back as 0.
    EXPECT_EQ(Reply({"GetForceUltraPeer", "f"}), "f" + S + "0");
    EXPECT_EQ(Reply({"GetForceG2Hub", "f"}), "f" + S + "0");
    EXPECT_EQ(Reply({"GetAbleUltraOrHub", "f"}), "f" + S + "0");
    EXPECT_EQ(Local().ConnectGnutella, connect) << "untouched";
}

TEST_F(CViewPreferenceTest, LinkSchemeFlagsRegisterAgainWithTheNewValue) {
    std::vector<int> seen;
    // Records both flags at each registration as a two-digit number, magnet first.
    registration.onRegister = [&] {
        seen.push_back(Local().HandleMagnetLinks * 10 + Local().HandleGnutellaLinks);
    };
    Local().HandleMagnetLinks = 1;
    Local().HandleGnutellaLinks = 1;
    Send({"SaveOpenMagnetLinks", "0"});
    Send({"SaveOpenGnutellaLinks", "0"});
    Send({"SaveOpenMagnetLinks", "1"});
    Send({"SaveOpenMagnetLinks"});
    // 1 after magnet is turned off, 0 after both are off, 10 after magnet is on again. The save
    // with no argument registers nothing.
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 10}));
    EXPECT_EQ(Reply({"GetOpenGnutellaLinks", "f"}), "f" + S + "0");
}

TEST_F(CViewPreferenceTest, StartWithWindowsWritesTheRunValueAtOnce) {
    GuiSettings look;
    look.Name = "My Client";
    app.SetSettings(look);
    platform::RegKey run;
    ASSERT_EQ(
        platform::RegKey::Create(platform::RegRoot::CurrentUser, CViewPreference::kRunKey, run),
        platform::kRegOk);
    // Another program's value, which must survive the removal below.
    run.SetString("Other", "\"other.exe\"");

    Send({"SaveStartAtStatrup", "1"});
    EXPECT_EQ(Local().StartAtStartup, 1);
    std::string value;
    // Drops cached registry values so the query sees what the view wrote.
    platform::RegDropCache();
    ASSERT_EQ(run.QueryString("My Client", value), platform::kRegOk);
    // The run value is the quoted program path followed by -tray.
    EXPECT_EQ(value, "\"" + platform::ProgramPath() + "\" -tray");

    Send({"SaveStartAtStatrup", "0"});
    EXPECT_EQ(Local().StartAtStartup, 0);
    EXPECT_EQ(run.QueryString("My Client", value), platform::kRegNotFound);
    EXPECT_EQ(run.QueryString("Other", value), platform::kRegOk) << "other programs stay";

    // Without the key the flag still changes and nothing is created.
    platform::RegKey user;
    ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::CurrentUser, "", user), platform::kRegOk);
    // Deleting the run key shows that the view never creates it.
    ASSERT_EQ(user.DeleteTree(CViewPreference::kRunKey), platform::kRegOk);
    Send({"SaveStartAtStatrup", "1"});
    EXPECT_EQ(Local().StartAtStartup, 1);
    EXPECT_EQ(platform::RegKey::Open(platform::RegRoot::CurrentUser, CViewPreference::kRunKey, run),
              platform::kRegNotFound);
}

TEST_F(CViewPreferenceTest, DownloadFoldersAreSavedReadBackAndCreated) {
    const std::string parent = (machine_.Scratch() / "store").string();
    std::filesystem::create_directories(parent);
    const std::string folder = parent + "/Downloads";
    // The path is saved and read back, and then the folder is created.
    EXPECT_EQ(Calls({"SaveSaveDownloadsDir", folder}),
              (std::vector<std::string>{"prefs put 33(\"" + folder + "\")", "prefs get 33()"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // One level only; a folder that cannot be made is not reported.
    const std::string deep = parent + "/a/b";
    Send({"SaveSavePartialsDir", deep});
    EXPECT_EQ(prefs[62], Variant(deep));
    EXPECT_FALSE(std::filesystem::exists(deep));
    // No argument: nothing is saved or read.
    EXPECT_TRUE(Calls({"SaveSavePartialsDir"}).empty());
}

TEST_F(CViewPreferenceTest, BlockedRanges) {
    // An entry already stored, which is kept as it is.
    blocked = {"1.1.1.1:old:"};
    const std::pair<std::string, bool> adds[] = {
        {"10.0.0.1 - 10.0.0.255:Spam", true},
        {"10.0.0.7:One Host", true},
        {"10.0.0.9-10.0.0.1:x", false},
        {"0.0.0.0:x", false},
        {"0.0.0.0-10.0.0.1:x", false},
        {"10.0.0.1", false},
        {"255.255.255.255:x", false},
        {"10.0.0.1-300.0.0.1:x", false},
        {"nonsense:x", false},
    };
    for (const auto& [text, added] : adds) {
        const std::vector<std::string> calls = Calls({"AddBlockedHost", text});
        EXPECT_EQ(calls.size(), added ? 2u : 0u) << text;
    }
    // Added entries lose the spaces around the dash, get a lower-case name and end with ':'.
    EXPECT_EQ(blocked, (std::vector<std::string>{
                           "1.1.1.1:old:", "10.0.0.1-10.0.0.255:spam:", "10.0.0.7:one host:"}));
    // The list is read with call 60, then written back whole with call 61.
    EXPECT_EQ(
        Calls({"AddBlockedHost", "2.2.2.2:x"}),
        (std::vector<std::string>{"prefs 60()",
                                  "prefs 61(&[\"1.1.1.1:old:\", \"10.0.0.1-10.0.0.255:spam:\", "
                                  "\"10.0.0.7:one host:\", \"2.2.2.2:x:\"])"}));

    blocked = {" 10.0.0.1-10.0.0.255:spam: ", "2.2.2.2:x:", "10.0.0.1-10.0.0.255:SPAM:"};
    // Removal compares trimmed, case-folded text, so every copy of the range goes.
    Send({"RemoveBlockedHost", "10.0.0.1-10.0.0.255:Spam:"});
    EXPECT_EQ(blocked, std::vector<std::string>{"2.2.2.2:x:"});
    EXPECT_EQ(Calls({"RemoveBlockedHost", "9.9.9.9:none:"}).size(), 2u)
        << "written back even when nothing matched";
    // Text without ':' is refused before the engine is touched.
    EXPECT_TRUE(Calls({"RemoveBlockedHost", "2.2.2.2"}).empty());
}

TEST_F(CViewPreferenceTest, HostFilters) {
    Send({"AddFilterHost", "1.2.3.4:Deny"});
    Send({"AddFilterHost", "5.6.7.8:allow"});
    Send({"AddFilterHost", "1.2.3.4:block"});
    Send({"AddFilterHost", "1.2.3.4"});
    Send({"AddFilterHost", "1.2.3.4: deny"});
    // Only deny or allow is accepted, stored in lower case. The repeated deny for the same host,
    // with or without a leading space, is not added again.
    EXPECT_EQ(hostFilters, (std::vector<std::string>{"1.2.3.4:deny", "5.6.7.8:allow"}));

    hostFilters.push_back(" 1.2.3.4:DENY ");
    // Removing a kind that was never valid makes no call.
    EXPECT_TRUE(Calls({"RemoveFilterHost", "1.2.3.4:block"}).empty());
    Send({"RemoveFilterHost", "1.2.3.4:Deny"});
    // Both the stored entry and the padded upper-case copy are removed.
    EXPECT_EQ(hostFilters, std::vector<std::string>{"5.6.7.8:allow"});
}

TEST_F(CViewPreferenceTest, PermanentHosts) {
    // The host is lower-cased and added to the cache with false, then the list is read and written
    // back.
    EXPECT_EQ(Calls({"AddPermHost", "Host.Example:6346"}),
              (std::vector<std::string>{"cache 14(\"host.example:6346\", false)", "prefs 54()",
                                        "prefs 55(&[\"host.example:6346\"])"}));
    // A host without a port is refused.
    EXPECT_TRUE(Calls({"AddPermHost", "host.example"}).empty());
    permHosts.push_back("Other.Example:1");
    permHosts.push_back("other.example:1");
    Send({"RemovePermHost", "OTHER.example:1"});
    EXPECT_EQ(permHosts, (std::vector<std::string>{"host.example:6346", "Other.Example:1"}))
        << "only entries exactly equal to the lower-case text go";
    EXPECT_TRUE(Calls({"RemovePermHost", "nocolon"}).empty());
}

TEST_F(CViewPreferenceTest, SearchWordFilters) {
    wordFilters = {"Spam"};
    Send({"AddFilterSearchWord", "SPAM"});
    // Added words are lower-cased but not checked against entries that differ in case.
    EXPECT_EQ(wordFilters, (std::vector<std::string>{"Spam", "spam"}));
    Send({"RemoveFilterSearchWord", "sPaM"});
    // Only the lower-cased word is removed, so "Spam" stays.
    EXPECT_EQ(wordFilters, std::vector<std::string>{"Spam"});
    // No word: nothing is read or written.
    EXPECT_TRUE(Calls({"AddFilterSearchWord"}).empty());
}

TEST_F(CViewPreferenceTest, LoadCommandsCallThePageFunctionWithTheEntries) {
    permHosts = {"a:1", "b:2"};
    hostFilters = {"c:deny"};
    blocked = {"1.2.3.4:x:"};
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"LoadPermHost", {"a:1", "b:2"}},
        {"LoadFilterHost", {"c:deny"}},
        {"LoadFilterSearchWordList", {}},
        {"LoadBlockedHosts", {"1.2.3.4:x:"}},
    };
    for (const auto& [command, entries] : cases) {
        page->calls.clear();
        // The second token names the page function that receives the entries.
        Send({command, "ShowList"});
        ASSERT_EQ(page->CallsTo("ShowList").size(), 1u) << command;
        EXPECT_EQ(page->CallsTo("ShowList")[0], entries) << command;
    }
    page->calls.clear();
    // Without a function name nothing is called.
    Send({"LoadPermHost"});
    EXPECT_TRUE(page->calls.empty());
}

TEST_F(CViewPreferenceTest, SharedFolderList) {
    folders[3] = {"C:\\Music", true, 1024};
    folders[5] = {"D:\\Films", false, 3};
    Send({"LoadSharedDirs", "ShowList"});
    // Each folder is shown as its path, then ", Recursive" when recursive, then its file count
    // with thousands grouping.
    EXPECT_EQ(page->CallsTo("ShowList"),
              (std::vector<std::vector<std::string>>{
                  {"C:\\Music, Recursive (1,024 files)", "D:\\Films (3 files)"}}));
}

TEST_F(CViewPreferenceTest, RemovingASharedFolderDropsEveryFolderNamedInTheEntry) {
    folders[1] = {"C:\\Music", true, 1024};
    folders[2] = {"C:\\Mus", false, 1};
    folders[3] = {"D:\\Films", true, 3};
    folders[4] = {"E:\\Books", false, 9};
    // Every folder whose path appears in the entry text, ignoring case, is dropped. C:\Mus goes
    // with C:\Music and their recursive flags are never asked. The rest are written back as paths,
    // with ", Recursive" on recursive ones.
    EXPECT_EQ(Calls({"RemoveSharedDir", "c:\\MUSIC, Recursive (1,024 files)"}),
              (std::vector<std::string>{"share 16()", "share 17(1)", "share 17(2)", "share 17(3)",
                                        "share 18(3)", "share 17(4)", "share 18(4)",
                                        "share 20(&[\"D:\\Films, Recursive\", \"E:\\Books\"])"}));
    // Removing a folder sends no reply.
    EXPECT_TRUE(page->SetDataItems().empty());
}

TEST_F(CViewPreferenceTest, AddingASharedFolderCountsItsFiles) {
    testing_support::FakeShell shell;
    const std::filesystem::path music = platform::ToHostPath("C:\\Music");
    for (const char* file : {"a.mp3", "b.mp3", "c.mp3", "Sub/d.mp3", "Sub/e.mp3"})
        testing_support::WriteFile(music / file, "x");
    std::filesystem::create_directories(music / "Empty");
    folders[1] = {"D:\\Films", true, 3};
    folders[2] = {"E:\\Books", false, 9};

    // The picker returns C:\Music twice, once for each add.
    shell.folderChoices = {"C:\\Music", "C:\\Music"};
    // A non-recursive add counts only the three top-level files. The new folder goes first in the
    // list written back, and the reply doubles backslashes.
    EXPECT_EQ(Reply({"AddSharedDir", "dirs", "0"}), "dirs" + S + "C:\\\\Music (3 files)");
    EXPECT_EQ(engine.LogLines("share").back(),
              "share 20(&[\"C:\\Music\", \"D:\\Films, Recursive\", \"E:\\Books\"])");
    engine.ClearLog();
    // Adding the same path recursively replaces its entry and counts all five files in the
    // subfolders.
    EXPECT_EQ(Reply({"AddSharedDir", "dirs", "1"}),
              "dirs" + S + "C:\\\\Music, Recursive (5 files)");
    EXPECT_EQ(engine.LogLines("share").back(),
              "share 20(&[\"C:\\Music, Recursive\", \"D:\\Films, Recursive\", \"E:\\Books\"])");
    ASSERT_EQ(shell.pickers.size(), 2u);
    // Shared-folder pickers have an empty title and the main window as owner.
    EXPECT_EQ(shell.pickers[0].title, "");
    EXPECT_EQ(shell.pickers[0].owner, mainWindow.WindowHandle());

    // Cancelled: nothing is changed or sent.
    engine.ClearLog();
    // No choices are left, so the picker returns nothing and the add is dropped.
    EXPECT_EQ(Replies({"AddSharedDir", "dirs", "1"}).size(), 0u);
    EXPECT_TRUE(engine.LogLines().empty());
    // Exactly two arguments.
    shell.folderChoices = {"C:\\Music"};
    EXPECT_EQ(Replies({"AddSharedDir", "dirs"}).size(), 0u);
    // With only one argument the picker is not opened: the count stays at 3.
    EXPECT_EQ(shell.pickers.size(), 3u);
}

TEST_F(CViewPreferenceTest, CountingFilesOfAThousandFilesGroupsTheCount) {
    const std::filesystem::path big = platform::ToHostPath("C:\\Big");
    std::filesystem::create_directories(big);
    for (int i = 0; i < 1234; ++i) testing_support::WriteFile(big / std::to_string(i), "");
    EXPECT_EQ(CViewPreference::CountFiles("C:\\Big", false), 1234u);
    // A folder that does not exist counts as 0.
    EXPECT_EQ(CViewPreference::CountFiles("C:\\NoSuchFolder", true), 0u);

    testing_support::FakeShell shell;
    shell.folderChoices = {"C:\\Big"};
    // 1234 files are shown as 1,234.
    EXPECT_EQ(Reply({"AddSharedDir", "dirs", "0"}), "dirs" + S + "C:\\\\Big (1,234 files)");
}

TEST_F(CViewPreferenceTest, BrowseDialogFillsTheFieldOnly) {
    testing_support::FakeShell shell;
    // The second pick returns no folder.
    shell.folderChoices = {"C:\\My Downloads", std::nullopt};
    // ShowBrowseDialog only fills the named field, with backslashes doubled.
    EXPECT_EQ(Reply({"ShowBrowseDialog", "downloads"}), "downloads" + S + "C:\\\\My Downloads");
    EXPECT_EQ(Replies({"ShowBrowseDialog", "downloads"}).size(), 0u);
    ASSERT_EQ(shell.pickers.size(), 2u);
    // This picker has a title of its own, unlike the shared-folder picker.
    EXPECT_EQ(shell.pickers[0].title, "Save Downloads to...");
    EXPECT_TRUE(engine.LogLines().empty()) << "nothing is saved";
}

}  // namespace
