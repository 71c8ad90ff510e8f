#pragma once

#include <cstdint>

// What closing and minimising the main window do, with the preferences
// TrayOnClose and TrayOnMin and the in-tray flag: the window has been sent to
// the notification area, or minimised by a close. The flag is set by such a
// minimise or close and cleared only by the tray's Restore command, so with
// TrayOnClose the first close only minimises and a close while the flag is
// still set (the window was brought back some other way) really closes.
class InTrayState {
  public:
    enum class CloseAction { MinimiseInstead, Close };

    // A close request from the user (the exit command closes without asking).
    CloseAction OnCloseRequest(bool trayOnClose);

    // The window was minimised: true when it is to be hidden in the
    // notification area and leave the taskbar. Without a notification area
    // to hold it the window stays minimised on the taskbar, where the user
    // can still reach it.
    bool OnMinimised(bool trayOnMin, bool trayAvailable);

    // The tray's Restore command.
    void OnRestore() { m_InTray = 0; }

    bool InTray() const { return m_InTray != 0; }

  private:
    uint8_t m_InTray = 0;
};
