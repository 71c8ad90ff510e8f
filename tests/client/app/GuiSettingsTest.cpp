/*
 * Tests reading the GUI settings from the program folder. They cover the defaults when files are
 * missing, parsing with folder, file and section names in any case, cutting long text, and
 * clamping the splash time. Read also takes ShowSplash from the client's own file under Data. Two
 * pure helpers are tested as well: one builds the window class name and one maps the logo
 * position. Each test writes its files into a fresh scratch program folder before calling Read.
 */
#include "client/app/GuiSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempPlatformRoot.h"

using testing_support::PlatformTest;
using testing_support::WriteFile;

class GuiSettingsTest : public PlatformTest {
  protected:
    // The program folder as the application object holds it: ending in a separator.
    std::string ProgramFolder() const { return (machine_.Scratch() / "Korvana").string() + "/"; }
};

// With no files at all, every field has its default, ShowSplash included.
TEST_F(GuiSettingsTest, MissingFilesGiveTheDefaults) {
    const GuiSettings s = GuiSettings::Read(ProgramFolder());
    const std::pair<std::string, std::string> texts[] = {
        {s.Name, "WYNP2P"},
        {s.Title, "WYNP2P"},
        {s.BackgroundColor, "ffffff"},
        {s.HelpFile, ""},
        {s.HomeTooltip, "Home"},
        {s.SearchTooltip, "Search"},
        {s.TransferTooltip, "Transfers"},
        {s.SharedTooltip, "Shared Files"},
        {s.PreferenceTooltip, "Preference"},
        {s.HelpTooltip, "Help"},
    };
    for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
    const std::pair<int32_t, int32_t> numbers[] = {
        {s.LogoPosition, 1}, {s.HaveSplash, 1},  {s.SplashTime, 2000}, {s.HelpInTab, 1},
        {s.ToolbarSize, 48}, {s.ShowToolbar, 1}, {s.IsTab, 1},         {s.FlatButton, 1},
        {s.ShowIcons, 1},    {s.Align, 0},       {s.ShowSplash, 1},
    };
    for (const auto& [actual, expected] : numbers) EXPECT_EQ(actual, expected);
}

// Spaces around = and surrounding quotes are trimmed. A value with no leading digits reads as 0. A
// number followed by text keeps the number, so Size=32px gives 32. SplashTime is read in seconds
// and stored multiplied by 1000, so "5 seconds" gives 5000. Negative numbers such as -1 are kept.
TEST_F(GuiSettingsTest, ReadsEveryKeyWithTheSettingsRules) {
    // Folder and file names in another case than the program asks for.
    WriteFile(machine_.Scratch() / "Korvana" / "Gui" / "guisettings.ini",
              "[Program Settings]\r\n"
              "Name = My Client\r\n"
              "Title=\"Korvana P2P\"\r\n"
              "LogoPosition=3\r\n"
              "HaveSplash=abc\r\n"
              "SplashTime=5 seconds\r\n"
              "BackgroundColor=00ff80\r\n"
              "HelpInTab=0\r\n"
              "HelpFile=Help\\index.html\r\n"
              "[toolbar settings]\r\n"
              "Size=32px\r\n"
              "ShowToolbar=-1\r\n"
              "Home_Tooltip=Start\r\n"
              "Search_Tooltip=Find\r\n"
              "Transfer_Tooltip=Downloads\r\n"
              "Shared_Tooltip=Library\r\n"
              "Preference_Tooltip=Options\r\n"
              "Help_Tooltip=About\r\n"
              "[Tab Settings]\r\n"
              "IsTab=0\r\n"
              "FlatButton=0\r\n"
              "ShowIcons=0\r\n"
              "Align=2\r\n");
    // ShowSplash comes from this file, not the GUI file, and a 2 here reads as 1.
    WriteFile(machine_.Scratch() / "Korvana" / "Data" / "GnuConfigEx.ini",
              "[Local]\r\nShowSplash=2\r\n");

    const GuiSettings s = GuiSettings::Read(ProgramFolder());
    const std::pair<std::string, std::string> texts[] = {
        {s.Name, "My Client"},
        {s.Title, "Korvana P2P"},
        {s.BackgroundColor, "00ff80"},
        {s.HelpFile, "Help\\index.html"},
        {s.HomeTooltip, "Start"},
        {s.SearchTooltip, "Find"},
        {s.TransferTooltip, "Downloads"},
        {s.SharedTooltip, "Library"},
        {s.PreferenceTooltip, "Options"},
        {s.HelpTooltip, "About"},
    };
    for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
    const std::pair<int32_t, int32_t> numbers[] = {
        {s.LogoPosition, 3},  // kept as read; start-up clamps it
        {s.HaveSplash, 0},   {s.SplashTime, 5000}, {s.HelpInTab, 0},  {s.ToolbarSize, 32},
        {s.ShowToolbar, -1}, {s.IsTab, 0},         {s.FlatButton, 0}, {s.ShowIcons, 0},
        {s.Align, 2},        {s.ShowSplash, 1},  // any non-zero flag byte is 1
    };
    for (const auto& [actual, expected] : numbers) EXPECT_EQ(actual, expected);
}

// A 1500-character title is cut to 999 characters. A SplashTime of 3000000 seconds would be
// 3000000000 ms, beyond int32, so it clamps to INT32_MAX, and -3000000 clamps to INT32_MIN.
TEST_F(GuiSettingsTest, CutsLongValuesAndKeepsSplashTimeInRange) {
    WriteFile(machine_.Scratch() / "Korvana" / "GUI" / "GUISettings.INI",
              "[Program Settings]\nTitle=" + std::string(1500, 't') + "\nSplashTime=3000000\n");
    WriteFile(machine_.Scratch() / "Korvana" / "Data" / "GnuConfigEx.ini",
              "[Local]\nShowSplash=0\n");
    GuiSettings s = GuiSettings::Read(ProgramFolder());
    EXPECT_EQ(s.Title, std::string(999, 't'));
    EXPECT_EQ(s.SplashTime, INT32_MAX);
    EXPECT_EQ(s.ShowSplash, 0);

    // Rewriting the file with only SplashTime tests the low clamp on its own.
    WriteFile(machine_.Scratch() / "Korvana" / "GUI" / "GUISettings.INI",
              "[Program Settings]\nSplashTime=-3000000\n");
    EXPECT_EQ(GuiSettings::Read(ProgramFolder()).SplashTime, INT32_MIN);
}

// The class name is the name with its spaces and tabs removed, followed by WYNClass; an empty name
// gives just the suffix. Logo positions 0, 1 and 2 are kept, and other values such as -1 and 3
// become 1.
TEST(GuiSettingsRulesTest, WindowClassNameAndLogoPosition) {
    const std::pair<const char*, const char*> names[] = {
        {"My Client", "MyClientWYNClass"},
        {"WYNP2P", "WYNP2PWYNClass"},
        {"  A  B ", "ABWYNClass"},
        {"\tTabbed", "TabbedWYNClass"},
        {"", "WYNClass"},
    };
    for (const auto& [name, windowClass] : names)
        EXPECT_EQ(GuiSettings::WindowClassName(name), windowClass) << name;

    const std::pair<int32_t, int32_t> positions[] = {{-1, 1}, {0, 0}, {1, 1}, {2, 2}, {3, 1}};
    for (const auto& [read, used] : positions)
        EXPECT_EQ(GuiSettings::EffectiveLogoPosition(read), used) << read;
}
