#pragma once

#include <cstdint>
#include <memory>

#include "client/app/LinkRecord.h"

// Page commands of the main window, as the toolbar, the tray menu and the
// pages' page-switching commands send them.
inline constexpr uint32_t kCommandHome = 32771;
inline constexpr uint32_t kCommandSearch = 32772;  // always opens a new search page
inline constexpr uint32_t kCommandTransfers = 32773;
inline constexpr uint32_t kCommandShared = 32774;
inline constexpr uint32_t kCommandPreferences = 32775;
inline constexpr uint32_t kCommandHelp = 57670;

// What the pages and the link code need of the main window. The main frame
// implements it; tests use a fake. User-interface thread only.
class IMainWindow {
  public:
    virtual ~IMainWindow();

    // Runs one of the page commands above at once, before returning: the page
    // is shown (created when its slot is empty) and brought to the top.
    virtual void OnPageCommand(uint32_t commandId) = 0;

    // Not minimised and holding the focus flag. Page timers refresh only then.
    virtual bool IsActive() const = 0;

    // Posts the link message (kLinkMessage) with the record; the main window
    // owns the record from now on. False when the message could not be
    // posted (the record is freed then).
    virtual bool PostLinkMessage(std::unique_ptr<LinkRecord> record) = 0;

    // The frame's own native window, for code that must name it to the system.
    virtual void* WindowHandle() const = 0;
};
