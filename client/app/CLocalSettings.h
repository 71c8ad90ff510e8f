#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The user's client preferences, Data\GnuConfigEx.ini: [Local] and the
// [Scheduler] values, which are only carried from start to exit. The engine
// host owns the live copy, loads it right after construction and saves it
// when it is torn down; everyone else reads and changes that copy.
class CLocalSettings {
  public:
    CLocalSettings();

    // Replaces every member from the file; keys (or the whole file) that are
    // missing take the file defaults, which differ from the construction values.
    void Load(std::string_view path);

    // Writes every key, [Local] then [Scheduler], keeping everything else in
    // the file. False when the file could not be written (the old one stays).
    bool Save(std::string_view path) const;

    // The schedule time value for hour:minute: the seconds of the local time
    // 1 January 2000 hour:minute:00, out-of-range parts carried as the
    // platform does (25:00 is 1:00 on 2 January). Empty when the platform
    // cannot represent that time.
    static std::optional<int64_t> ScheduleTime(int32_t hour, int32_t minute);

    // Flags hold exactly 0 or 1.
    uint8_t AutoConnect = 1;
    uint8_t ConnectGnutella = 0;
    uint8_t ConnectG2 = 0;
    uint8_t ForceGnuUltra = 0;
    uint8_t ForceG2Hub = 0;
    uint8_t TrayOnMin = 1;
    uint8_t TrayOnClose = 0;
    uint8_t ShowSplash = 1;
    uint8_t StartAtStartup = 0;
    uint8_t SwitchToTransfers = 0;
    uint8_t HandleMagnetLinks = 1;
    uint8_t HandleGnutellaLinks = 1;
    int32_t Paging = 25;  // records per page of the list pages

    // [Scheduler]
    uint8_t Active = 0;
    int64_t Connect;     // daily connect time, 22:00 until loaded
    int64_t Disconnect;  // daily disconnect time, 8:00 until loaded
};
