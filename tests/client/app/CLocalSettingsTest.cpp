/*
 * Checks CLocalSettings through its file: the values a fresh object holds, the different values
 * Load supplies when a key or the whole file is missing, how numbers, flags and schedule times are
 * read, and what Save writes back. Each test writes an INI file under the scratch folder with
 * Write, runs Load and Save on that path, then reads single values with SavedValue or compares the
 * whole file. The schedule tests fix the time zone so that the stored seconds can be checked
 * against hand-computed local times.
 */
#include "client/app/CLocalSettings.h"

#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "support/TempPlatformRoot.h"

namespace fs = std::filesystem;
using testing_support::PlatformTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

using testing_support::kNewYorkZone;
using testing_support::ScopedTimeZone;

namespace {

struct LocalTime {
    int year, month, day, hour, minute, second;
    bool operator==(const LocalTime&) const = default;
};

// Breaks seconds into local calendar fields; tm counts years from 1900 and months from 0, hence
// the offsets.
LocalTime Local(int64_t value) {
    const auto t = static_cast<time_t>(value);
    struct tm tm {};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string Fixture(const char* name) {
    return ReadFile(fs::path(KORVANA_SOURCE_DIR) / "tests/client/app/fixtures" / name);
}

}  // namespace

class CLocalSettingsTest : public PlatformTest {
  protected:
    // Every test reads and writes this one file under the scratch machine folder.
    std::string File() const { return (machine_.Scratch() / "Data" / "GnuConfigEx.ini").string(); }
    void Write(const std::string& text) const { WriteFile(File(), text); }

    // Loads a file holding [Scheduler] `lines`, saves it again and returns
    // what Save wrote for Connect and Disconnect.
    std::pair<std::string, std::string> SavedTimes(const std::string& lines) {
        Write("[Scheduler]\n" + lines);
        CLocalSettings s;
        s.Load(File());
        EXPECT_TRUE(s.Save(File()));
        return {SavedValue("Connect"), SavedValue("Disconnect")};
    }

    std::string SavedValue(const std::string& key) const {
        const std::string text = ReadFile(File());
        // The leading newline anchors the key at the start of a line, so "Connect" cannot match
        // inside "Disconnect="; a key on the file's very first line is not found.
        const size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "<missing>";
        // Skips the newline, the key and the '=' to reach the value, which runs up to the next CR
        // or LF.
        const size_t start = at + key.size() + 2;
        return text.substr(start, text.find_first_of("\r\n", start) - start);
    }
};

TEST_F(CLocalSettingsTest, ConstructionValues) {
    const CLocalSettings s;
    struct Case {
        const char* key;
        int actual;
        int expected;
    };
    // Construction values differ from those Load gives for a missing file: ConnectGnutella and
    // ConnectG2 start at 0 here and Paging at 25, against 1, 1 and 50 after loading.
    const Case cases[] = {
        {"AutoConnect", s.AutoConnect, 1},
        {"ConnectGnutella", s.ConnectGnutella, 0},
        {"ConnectG2", s.ConnectG2, 0},
        {"ForceGnuUltra", s.ForceGnuUltra, 0},
        {"ForceG2Hub", s.ForceG2Hub, 0},
        {"TrayOnMin", s.TrayOnMin, 1},
        {"TrayOnClose", s.TrayOnClose, 0},
        {"ShowSplash", s.ShowSplash, 1},
        {"StartAtStartup", s.StartAtStartup, 0},
        {"SwitchToTransfers", s.SwitchToTransfers, 0},
        {"HandleMagnetLinks", s.HandleMagnetLinks, 1},
        {"HandleGnutellaLinks", s.HandleGnutellaLinks, 1},
        {"Paging", s.Paging, 25},
        {"Active", s.Active, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.key;
    // 22:00 and 08:00 on 1 January 2000 in local time, whatever the test machine's zone.
    EXPECT_EQ(Local(s.Connect), (LocalTime{2000, 1, 1, 22, 0, 0}));
    EXPECT_EQ(Local(s.Disconnect), (LocalTime{2000, 1, 1, 8, 0, 0}));
}

TEST_F(CLocalSettingsTest, NoFileGivesFileDefaultsAndSaveWritesAllSixteenKeys) {
    CLocalSettings s;
    s.Load(File());
    EXPECT_EQ(s.AutoConnect, 1);
    EXPECT_EQ(s.ConnectGnutella, 1);
    EXPECT_EQ(s.ConnectG2, 1);
    EXPECT_EQ(s.ShowSplash, 1);
    EXPECT_EQ(s.TrayOnMin, 1);
    EXPECT_EQ(s.Paging, 50);

    ASSERT_TRUE(s.Save(File()));
    const std::string expected = Fixture("GnuConfigEx-defaults.ini");
    ASSERT_FALSE(expected.empty()) << "fixture not found";
    EXPECT_EQ(ReadFile(File()), expected);
}

TEST_F(CLocalSettingsTest, ReadsNumbersAndFlagsWithTheSettingsRules) {
    struct Case {
        const char* paging;
        int32_t expected;
    };
    // A negative Paging falls back to 50, text with no leading number reads as 0, a leading number
    // followed by text reads as that number, and an explicit 0 stays 0.
    const Case pagings[] = {{"-5", 50}, {"abc", 0}, {"30", 30}, {" 12 rows", 12}, {"0", 0}};
    for (const Case& c : pagings) {
        Write(std::string("[Local]\nPaging=") + c.paging + "\n");
        CLocalSettings s;
        s.Load(File());
        EXPECT_EQ(s.Paging, c.expected) << c.paging;
    }

    // Flags are read as numbers and any non-zero value becomes 1: 2, -1 and "7x" all give 1, while
    // "abc" reads as 0.
    Write("[Local]\nShowSplash=2\nAutoConnect=-1\nTrayOnMin=abc\nForceG2Hub=7x\n");
    CLocalSettings s;
    s.Load(File());
    EXPECT_EQ(s.ShowSplash, 1);
    EXPECT_EQ(s.AutoConnect, 1);
    EXPECT_EQ(s.TrayOnMin, 0);
    EXPECT_EQ(s.ForceG2Hub, 1);
    ASSERT_TRUE(s.Save(File()));
    EXPECT_EQ(SavedValue("ShowSplash"), "1");
    EXPECT_EQ(SavedValue("AutoConnect"), "1");
    EXPECT_EQ(SavedValue("TrayOnMin"), "0");

    // A flag someone set to another non-zero value is still written as "1".
    s.SwitchToTransfers = 9;
    ASSERT_TRUE(s.Save(File()));
    EXPECT_EQ(SavedValue("SwitchToTransfers"), "1");
}

TEST_F(CLocalSettingsTest, ScheduleTimesRoundTripAsHourAndMinute) {
    struct Case {
        const char* lines;
        const char* connect;
        const char* disconnect;
    };
    const Case cases[] = {
        {"Connect=7:30\nDisconnect=18:45\n", "7:30", "18:45"},
        {"Connect=07:05\n", "7:5", "8:0"},  // a missing Disconnect takes its default
        {"Connect=25:00\n", "1:0", "8:0"},  // carried into the next day
        {"Connect=-1:00\n", "23:0", "8:0"},
        {"Connect=6:75\n", "7:15", "8:0"},
        {"Connect=7\n", "7:0", "8:0"},  // both parts start at 0
        {"Connect=x\n", "0:0", "8:0"},
        {"Connect= 9 : 10\n", "9:0", "8:0"},  // "%d:%d" wants the colon right after the hour
        {"Connect=9: 10\n", "9:10", "8:0"},
        // An unreadable Disconnect keeps what the Connect scan left.
        {"Connect=7:30\nDisconnect=x\n", "7:30", "7:30"},
        {"Connect=6:15\nDisconnect=9\n", "6:15", "9:15"},
        {"Connect=6:15\nDisconnect=9:\n", "6:15", "9:15"},
        {"Connect=x\nDisconnect=y\n", "0:0", "0:0"},
    };
    // Values pass through Load and then Save, so the expected strings are Save's unpadded
    // hour:minute form after out-of-range parts have been carried (6:75 becomes 7:15, -1:00
    // becomes 23:0).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto [connect, disconnect] = SavedTimes(c.lines);
        EXPECT_EQ(connect, c.connect);
        EXPECT_EQ(disconnect, c.disconnect);
    }
}

TEST_F(CLocalSettingsTest, ScheduleTimesAreLocalTimesOnTheFirstOfJanuary2000) {
    // New York is five hours behind UTC in January, so local 22:00 on 1 January is UTC midnight
    // plus 27 hours.
    ScopedTimeZone newYork(kNewYorkZone);
    const int64_t midnight2000Utc = 946684800;

    const CLocalSettings fresh;
    EXPECT_EQ(fresh.Connect, midnight2000Utc + (22 + 5) * 3600);  // 22:00 EST
    EXPECT_EQ(fresh.Disconnect, midnight2000Utc + (8 + 5) * 3600);

    Write("[Scheduler]\nConnect=7:30\nDisconnect=25:00\n");
    CLocalSettings s;
    s.Load(File());
    EXPECT_EQ(s.Connect, midnight2000Utc + 5 * 3600 + 7 * 3600 + 30 * 60);
    // 25:00 carries into 01:00 on 2 January rather than wrapping back onto the 1st.
    EXPECT_EQ(Local(s.Disconnect), (LocalTime{2000, 1, 2, 1, 0, 0}));
    EXPECT_EQ(CLocalSettings::ScheduleTime(22, 0), fresh.Connect);
}

TEST_F(CLocalSettingsTest, SaveKeepsForeignSectionsAndComments) {
    Write(
        "; written by hand\n"
        "[Engine]\n"
        "Port=6346\n"
        "\n"
        "[Local]\n"
        "; records per page\n"
        "Paging=30\n"
        "Theme=dark\n"
        "\n"
        "[Scheduler]\n"
        "Connect=07:05\n");
    CLocalSettings s;
    s.Load(File());
    s.TrayOnClose = 1;
    ASSERT_TRUE(s.Save(File()));
    // Comments, blank lines, foreign sections and unknown keys stay where they were; existing keys
    // keep their place, and the missing ones are appended at the end of their own section, making
    // sixteen keys in all.
    EXPECT_EQ(ReadFile(File()),
              "; written by hand\n"
              "[Engine]\n"
              "Port=6346\n"
              "\n"
              "[Local]\n"
              "; records per page\n"
              "Paging=30\n"
              "Theme=dark\n"
              "AutoConnect=1\n"
              "ConnectGnutella=1\n"
              "ConnectG2=1\n"
              "ForceGnuUltra=0\n"
              "ForceG2Hub=0\n"
              "TrayOnMin=1\n"
              "TrayOnClose=1\n"
              "ShowSplash=1\n"
              "StartAtStartup=0\n"
              "SwitchToTransfers=0\n"
              "HandleMagnetLinks=1\n"
              "HandleGnutellaLinks=1\n"
              "\n"
              "[Scheduler]\n"
              "Connect=7:5\n"
              "Active=0\n"
              "Disconnect=8:0\n");
}

TEST_F(CLocalSettingsTest, SaveReportsAFileItCannotWrite) {
    // A plain file where the Data folder should be leaves nowhere to write, so Save must report
    // failure.
    WriteFile(machine_.Scratch() / "Data", "a file where the folder should be");
    CLocalSettings s;
    s.Load(File());
    EXPECT_FALSE(s.Save(File()));
}
