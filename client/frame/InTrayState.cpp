/*
 * Turns close and minimise events into hide-or-close decisions, setting the in-tray flag that
 * OnRestore clears.
 */
#include "client/frame/InTrayState.h"

InTrayState::CloseAction InTrayState::OnCloseRequest(bool trayOnClose) {
    if (trayOnClose && !InTray()) {
        m_InTray = 1;
        return CloseAction::MinimiseInstead;
    }
    return CloseAction::Close;
}

bool InTrayState::OnMinimised(bool trayOnMin, bool trayAvailable) {
    if (!trayOnMin || !trayAvailable) return false;
    m_InTray = 1;
    return true;
}
