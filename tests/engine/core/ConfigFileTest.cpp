/*
 * Tests for ConfigFile: sections, keys and lists set in memory are saved to an ini file and read
 * back unchanged by a fresh instance. A file holding a line that is neither a section header nor a
 * setting is reported as Damaged, and loading it discards everything.
 */
#include "engine/core/ConfigFile.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

class ConfigFileTest : public engine_test::EngineTest {};

TEST_F(ConfigFileTest, ValuesAndListsRoundTripEvenWithBlanksAndQuotes) {
    ConfigFile config;
    config.Set("Connect", "ForcedPort", "6346");
    config.Set("Transfer", "DownloadFolder", "  /home/me/My Downloads ");
    config.Set("Transfer", "Quoted", "'single'");
    config.SetList("SharedFolders", {"/music, Recursive", "\"quoted\"", "/docs"});
    ASSERT_TRUE(config.Save(DataFile("GnuConfig.ini")));

    ConfigFile loaded;
    ASSERT_EQ(loaded.Load(DataFile("GnuConfig.ini")), EngineFile::Status::Loaded);
    // The section and key are written in lowercase here but were stored as "Connect" and
    // "ForcedPort", so lookups ignore case.
    EXPECT_EQ(loaded.Value("connect", "forcedport", ""), "6346");
    // Leading and trailing blanks survive the round trip, so neither Save nor Load may trim
    // values.
    EXPECT_EQ(loaded.Value("Transfer", "DownloadFolder", ""), "  /home/me/My Downloads ");
    EXPECT_EQ(loaded.Value("Transfer", "Quoted", ""), "'single'");
    // List entries keep commas and double quotes, so an entry is never split or unquoted.
    EXPECT_EQ(loaded.List("SharedFolders"),
              (std::vector<std::string>{"/music, Recursive", "\"quoted\"", "/docs"}));
    EXPECT_EQ(loaded.Value("Transfer", "Missing", "fallback"), "fallback");
    EXPECT_FALSE(loaded.Has("Nowhere", "Key"));
}

TEST_F(ConfigFileTest, AFileWithLinesThatAreNotSettingsIsDamaged) {
    testing_support::WriteFile(DataFile("GnuConfig.ini"),
                               "[Connect]\nForcedPort=1\nrandom words\n");
    ConfigFile config;
    config.Set("Connect", "ForcedPort", "5");
    // The value 5 set before loading is gone afterwards, and the file no longer exists under its
    // own name.
    EXPECT_EQ(config.Load(DataFile("GnuConfig.ini")), EngineFile::Status::Damaged);
    EXPECT_FALSE(config.Has("Connect", "ForcedPort"));
    EXPECT_FALSE(fs::exists(DataFile("GnuConfig.ini")));
}
