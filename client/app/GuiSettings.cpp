/*
 * Builds the look settings from two profile files under the program folder. Every key is read as
 * text, with a fallback equal to the struct's default, and numeric keys keep only their leading
 * decimal digits. The splash time is turned from seconds into clamped milliseconds, and the user's
 * ShowSplash is reduced to 0 or 1. The two other helpers are pure transforms, one for the
 * workspace logo and one for the single-instance window class.
 */
#include "client/app/GuiSettings.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/Profile.h"

namespace {

constexpr size_t kGuiBuffer = 1000;
constexpr size_t kLocalBuffer = 256;

}  // namespace

GuiSettings GuiSettings::Read(std::string_view programFolder) {
    const std::string file = std::string(programFolder) + "GUI\\GUISettings.INI";
    auto text = [&](const char* section, const char* key, const char* fallback) {
        return platform::GetPrivateProfileString(section, key, fallback, kGuiBuffer, file);
    };
    auto number = [&](const char* section, const char* key, const char* fallback) {
        return platform::ParseDecimalPrefix(text(section, key, fallback));
    };

    GuiSettings s;
    s.Name = text("Program Settings", "Name", "WYNP2P");
    s.Title = text("Program Settings", "Title", "WYNP2P");
    s.LogoPosition = number("Program Settings", "LogoPosition", "1");
    s.HaveSplash = number("Program Settings", "HaveSplash", "1");
    // Seconds in the file; a huge value must not overflow the milliseconds.
    s.SplashTime = static_cast<int32_t>(std::clamp<int64_t>(
        int64_t{number("Program Settings", "SplashTime", "2")} * 1000, INT32_MIN, INT32_MAX));
    s.BackgroundColor = text("Program Settings", "BackgroundColor", "ffffff");
    s.HelpInTab = number("Program Settings", "HelpInTab", "1");
    s.HelpFile = text("Program Settings", "HelpFile", "");

    s.ToolbarSize = number("Toolbar Settings", "Size", "48");
    s.ShowToolbar = number("Toolbar Settings", "ShowToolbar", "1");
    s.HomeTooltip = text("Toolbar Settings", "Home_Tooltip", "Home");
    s.SearchTooltip = text("Toolbar Settings", "Search_Tooltip", "Search");
    s.TransferTooltip = text("Toolbar Settings", "Transfer_Tooltip", "Transfers");
    s.SharedTooltip = text("Toolbar Settings", "Shared_Tooltip", "Shared Files");
    s.PreferenceTooltip = text("Toolbar Settings", "Preference_Tooltip", "Preference");
    s.HelpTooltip = text("Toolbar Settings", "Help_Tooltip", "Help");

    s.IsTab = number("Tab Settings", "IsTab", "1");
    s.FlatButton = number("Tab Settings", "FlatButton", "1");
    s.ShowIcons = number("Tab Settings", "ShowIcons", "1");
    s.Align = number("Tab Settings", "Align", "0");

    // ShowSplash comes from the user's preferences file and is read with the smaller buffer. Any
    // nonzero number counts as on, so "2" is stored as 1.
    const std::string local = std::string(programFolder) + "Data\\GnuConfigEx.ini";
    s.ShowSplash = platform::ParseDecimalPrefix(platform::GetPrivateProfileString(
                       "Local", "ShowSplash", "1", kLocalBuffer, local)) != 0;
    return s;
}

// Examples: -1 and 3 both give 1, while 0, 1 and 2 are kept.
int32_t GuiSettings::EffectiveLogoPosition(int32_t logoPosition) {
    return logoPosition < 0 || logoPosition > 2 ? 1 : logoPosition;
}

// Trimming runs on the joined text, so it cuts only the name's leading white space. Inner spaces
// are then removed: " My Client" gives "MyClientWYNClass".
std::string GuiSettings::WindowClassName(std::string_view name) {
    const std::string joined = std::string(name) + "WYNClass";
    std::string out(platform::TrimWhite(joined));
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}
