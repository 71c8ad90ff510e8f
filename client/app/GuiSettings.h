#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The look of the client: GUI\GUISettings.INI beside the program, read once at
// start-up and never written (whoever packages the client edits it), plus the
// user's [Local] ShowSplash, which start-up needs before the engine exists.
// Numbers are kept as read; flags are 0 = off, anything else = on.
struct GuiSettings {
    // [Program Settings]
    std::string Name = "WYNP2P";
    std::string Title = "WYNP2P";
    int32_t LogoPosition = 1;  // as read; see EffectiveLogoPosition
    int32_t HaveSplash = 1;
    int32_t SplashTime = 2000;  // milliseconds (the file holds seconds)
    std::string BackgroundColor = "ffffff";
    int32_t HelpInTab = 1;
    std::string HelpFile;

    // [Toolbar Settings]
    int32_t ToolbarSize = 48;  // key "Size"
    int32_t ShowToolbar = 1;
    std::string HomeTooltip = "Home";
    std::string SearchTooltip = "Search";
    std::string TransferTooltip = "Transfers";
    std::string SharedTooltip = "Shared Files";
    std::string PreferenceTooltip = "Preference";
    std::string HelpTooltip = "Help";

    // [Tab Settings]
    int32_t IsTab = 1;
    int32_t FlatButton = 1;
    int32_t ShowIcons = 1;
    int32_t Align = 0;

    // [Local] ShowSplash of Data\GnuConfigEx.ini: exactly 0 or 1.
    uint8_t ShowSplash = 1;

    // Reads programFolder + "GUI\GUISettings.INI" and programFolder +
    // "Data\GnuConfigEx.ini" (programFolder ends in a separator). Missing
    // files, sections and keys give the defaults above.
    static GuiSettings Read(std::string_view programFolder);

    // The logo position the workspace uses: values outside 0..2 become 1.
    static int32_t EffectiveLogoPosition(int32_t logoPosition);

    // The main window class, the rendezvous of a second start: Name +
    // "WYNClass", trimmed, every space removed ("My Client" → "MyClientWYNClass").
    static std::string WindowClassName(std::string_view name);
};
