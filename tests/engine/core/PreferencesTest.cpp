/*
 * Tests Preferences. Defaults are built from a base folder, and Put coerces and clamps values by
 * dispatch id. List entries are normalized or dropped according to their list. The blocked-ranges
 * file loads and saves, and its addresses can be looked up. Every value and list round-trips
 * through a ConfigFile. Settings() lists each setting's id and name, so the loops cover every
 * property without naming it. Addresses are passed as inet_addr returns them.
 */
#include "engine/core/Preferences.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;
using platform::Variant;
using List = Preferences::List;
namespace fs = std::filesystem;

class PreferencesTest : public engine_test::EngineTest {
  protected:
    // The base folder ends in '/', and the default download and partials folders sit directly
    // under it.
    Preferences prefs_{"/srv/engine/"};
};

TEST_F(PreferencesTest, DefaultsSuitAModernServent) {
    PreferenceValues v = prefs_.Values();
    EXPECT_EQ(v.forcedPort, 6346);
    EXPECT_TRUE(v.supernodeAble);
    EXPECT_EQ(v.leafConnections, 3);
    EXPECT_EQ(v.downloadFolder, "/srv/engine/Downloads");
    EXPECT_EQ(v.partialsFolder, "/srv/engine/Partials");
    EXPECT_TRUE(v.multisource);
    EXPECT_EQ(v.downloadLimit, 0.0f);
    // Every property answers with its own type.
    for (const Preferences::Setting& setting : Preferences::Settings())
        EXPECT_FALSE(prefs_.Get(setting.id).IsEmpty()) << setting.name;
}

TEST_F(PreferencesTest, PutValuesAreCoercedAndClampedToTheirRange) {
    struct Case {
        platform::DispId id;
        Variant put;
        Variant read;
    } cases[] = {
        {8, Variant(70000), Variant(65535)},
        {8, Variant("6348"), Variant(6348)},
        {19, Variant(-5), Variant(0)},
        {28, Variant(0), Variant(1)},
        {29, Variant(-1), Variant(-1)},
        {30, Variant(-7), Variant(-1)},
        {45, Variant(0), Variant(0)},
        {6, Variant(0x0100007Fu), Variant(0x0100007Fu)},
        {17, Variant(false), Variant(false)},
        {34, Variant(1), Variant(true)},
        {48, Variant(12.5f), Variant(12.5f)},
        {49, Variant(-3.0f), Variant(0.0f)},
        {33, Variant("  /data/in  "), Variant("/data/in")},
        {62, Variant(""), Variant("/srv/engine/Partials")},
    };
    // Traced cases: 70000 on id 8 clamps to 65535, and the string "6348" converts to a number. -5
    // on 19 becomes 0 and 0 on 28 becomes 1. -1 on 29 is kept, but -7 on 30 becomes -1. 1 on 34
    // becomes true and -3.0 on 49 becomes 0.0. The folder on 33 loses its outer blanks, and an
    // empty folder on 62 falls back to the default partials path.
    for (const Case& c : cases) {
        EXPECT_EQ(prefs_.Put(c.id, c.put), platform::S_OK) << c.id;
        EXPECT_EQ(prefs_.Get(c.id), c.read) << c.id;
    }
    // A non-numeric string is a type mismatch, a line break in a folder is an invalid argument,
    // and an unknown id is member-not-found.
    EXPECT_EQ(prefs_.Put(8, Variant("many")), platform::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(prefs_.Put(33, Variant("two\nlines")), platform::E_INVALIDARG);
    EXPECT_EQ(prefs_.Put(999, Variant(1)), platform::DISP_E_MEMBERNOTFOUND);
}

TEST_F(PreferencesTest, ListEntriesAreCleanedOrDropped) {
    struct Case {
        List list;
        const char* entry;
        const char* stored;  // null: dropped
    } cases[] = {
        {List::PermanentHosts, " Host.Example:6348 ", "host.example:6348"},
        {List::PermanentHosts, "10.0.0.1", nullptr},
        {List::PermanentHosts, "10.0.0.1:0", nullptr},
        {List::HostFilters, "10.0.0.1:ALLOW", "10.0.0.1:allow"},
        {List::HostFilters, "10.0.0.1:maybe", nullptr},
        {List::SearchFilters, "Spam", "spam"},
        {List::SearchFilters, "tab\there", nullptr},
        {List::BlockedRanges, "10.0.0.1-10.0.0.9:bad hosts:", "10.0.0.1-10.0.0.9:bad hosts:"},
        {List::BlockedRanges, "10.0.0.5:reason", "10.0.0.5:reason:"},
        {List::BlockedRanges, "10.0.0.9-10.0.0.1:reversed:", nullptr},
        {List::BlockedRanges, "0.0.0.0:zero:", nullptr},
        {List::BlockedRanges, "255.255.255.255:all:", nullptr},
        {List::BlockedRanges, "10.0.0:short:", nullptr},
        {List::BlockedRanges, "", nullptr},
    };
    for (const Case& c : cases) {
        prefs_.SetList(c.list, {c.entry});
        std::vector<std::string> expected;
        if (c.stored) expected.push_back(c.stored);
        EXPECT_EQ(prefs_.GetList(c.list), expected) << c.entry;
    }
}

TEST_F(PreferencesTest, TheBlockedListFileRoundTripsAndAnswersAddresses) {
    prefs_.SetList(List::BlockedRanges, {"10.0.0.1-10.0.0.9:spammers:", "192.168.1.7:one:"});
    ASSERT_TRUE(prefs_.SaveBlocked(DataFile("GnuBlocked.net")));
    Preferences loaded("/srv/engine/");
    EXPECT_EQ(loaded.LoadBlocked(DataFile("GnuBlocked.net")), EngineFile::Status::Loaded);
    EXPECT_EQ(loaded.GetList(List::BlockedRanges), prefs_.GetList(List::BlockedRanges));
    EXPECT_EQ(loaded.BlockReason(inet_addr("10.0.0.5")), "spammers");
    EXPECT_EQ(loaded.BlockReason(inet_addr("192.168.1.7")), "one");
    EXPECT_FALSE(loaded.BlockReason(inet_addr("10.0.0.10")));

    testing_support::WriteFile(DataFile("GnuBlocked.net"), "10.0.0.1:ok:\nnonsense\n");
    // One bad line makes the whole file Damaged and empties the list, including the valid line
    // before it.
    EXPECT_EQ(loaded.LoadBlocked(DataFile("GnuBlocked.net")), EngineFile::Status::Damaged);
    EXPECT_TRUE(loaded.GetList(List::BlockedRanges).empty());
}

TEST_F(PreferencesTest, EveryValueAndListSurvivesTheConfigurationFile) {
    prefs_.Put(6, Variant(inet_addr("1.2.3.4")));
    prefs_.Put(8, Variant(7000));
    prefs_.Put(17, Variant(false));
    prefs_.Put(30, Variant(-1));
    prefs_.Put(33, Variant(" /d/My Downloads"));
    prefs_.Put(35, Variant(false));
    prefs_.Put(49, Variant(0.1f));
    prefs_.SetList(List::PermanentHosts, {"1.2.3.4:6346", "peer.example:6347"});
    prefs_.SetList(List::HostFilters, {"5.6.7.8:deny"});
    prefs_.SetList(List::SearchFilters, {"spam", "junk"});
    ConfigFile config;
    // WriteTo only fills the ConfigFile, and Save is what writes the disk.
    prefs_.WriteTo(config);
    ASSERT_TRUE(config.Save(DataFile("GnuConfig.ini")));

    ConfigFile read;
    ASSERT_EQ(read.Load(DataFile("GnuConfig.ini")), EngineFile::Status::Loaded);
    Preferences loaded("/srv/engine/");
    loaded.ReadFrom(read);
    for (const Preferences::Setting& setting : Preferences::Settings())
        EXPECT_EQ(loaded.Get(setting.id), prefs_.Get(setting.id)) << setting.name;
    for (List list : {List::PermanentHosts, List::HostFilters, List::SearchFilters})
        EXPECT_EQ(loaded.GetList(list), prefs_.GetList(list));

    // Reading an empty configuration restores the defaults.
    loaded.ReadFrom(ConfigFile());
    // ReadFrom replaces rather than merges: the port 7000 reverts to 6346 and the lists empty.
    EXPECT_EQ(loaded.Values().forcedPort, 6346);
    EXPECT_TRUE(loaded.GetList(List::SearchFilters).empty());
}
