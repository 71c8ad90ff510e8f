#include "client/app/CLocalSettings.h"

#include <ctime>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "platform/Profile.h"

namespace {

constexpr size_t kBuffer = 256;

struct FlagKey {
    const char* key;
    const char* fileDefault;
    uint8_t CLocalSettings::*member;
};

// [Local] in file order; Paging follows them.
constexpr FlagKey kLocalFlags[] = {
    {"AutoConnect", "1", &CLocalSettings::AutoConnect},
    {"ConnectGnutella", "1", &CLocalSettings::ConnectGnutella},
    {"ConnectG2", "1", &CLocalSettings::ConnectG2},
    {"ForceGnuUltra", "0", &CLocalSettings::ForceGnuUltra},
    {"ForceG2Hub", "0", &CLocalSettings::ForceG2Hub},
    {"TrayOnMin", "1", &CLocalSettings::TrayOnMin},
    {"TrayOnClose", "0", &CLocalSettings::TrayOnClose},
    {"ShowSplash", "1", &CLocalSettings::ShowSplash},
    {"StartAtStartup", "0", &CLocalSettings::StartAtStartup},
    {"SwitchToTransfers", "0", &CLocalSettings::SwitchToTransfers},
    {"HandleMagnetLinks", "1", &CLocalSettings::HandleMagnetLinks},
    {"HandleGnutellaLinks", "1", &CLocalSettings::HandleGnutellaLinks},
};

std::string Read(const char* section, const char* key, const char* fileDefault,
                 std::string_view path) {
    return platform::GetPrivateProfileString(section, key, fileDefault, kBuffer, path);
}

uint8_t ReadFlag(const char* section, const char* key, const char* fileDefault,
                 std::string_view path) {
    return platform::ParseDecimalPrefix(Read(section, key, fileDefault, path)) != 0;
}

// A time the platform cannot represent keeps the default time of its key
// rather than failing the whole load; only hour and minute are ever used.
int64_t DefaultTime(int32_t hour) {
    if (std::optional<int64_t> t = CLocalSettings::ScheduleTime(hour, 0)) return *t;
    // Unreachable with a working time zone database: 1 January 2000 as UTC.
    return 946684800 + int64_t{hour} * 3600;
}

// "hour:minute" as sscanf("%d:%d") reads it: it stops at the first part that
// does not match, and a part it does not reach keeps its previous value.
void ScanTime(std::string_view text, int32_t& hour, int32_t& minute) {
    const size_t used = platform::ScanDecimal(text, hour);
    if (used == 0) return;
    text.remove_prefix(used);
    if (text.empty() || text.front() != ':') return;
    platform::ScanDecimal(text.substr(1), minute);
}

int64_t LoadTime(const char* key, const char* fileDefault, int32_t defaultHour,
                 std::string_view path, int32_t& hour, int32_t& minute) {
    ScanTime(Read("Scheduler", key, fileDefault, path), hour, minute);
    return CLocalSettings::ScheduleTime(hour, minute).value_or(DefaultTime(defaultHour));
}

// Local hour ":" minute without leading zeros: 7:05 → "7:5".
std::string TimeText(int64_t value) {
    const auto t = static_cast<time_t>(value);
    struct tm local {};
    if (!localtime_r(&t, &local)) return "0:0";
    return platform::FormatUnsigned(static_cast<uint32_t>(local.tm_hour)) + ":" +
           platform::FormatUnsigned(static_cast<uint32_t>(local.tm_min));
}

std::string FlagText(uint8_t flag) {
    return platform::FormatUnsigned(flag != 0);
}

}  // namespace

CLocalSettings::CLocalSettings() : Connect(DefaultTime(22)), Disconnect(DefaultTime(8)) {}

std::optional<int64_t> CLocalSettings::ScheduleTime(int32_t hour, int32_t minute) {
    struct tm local {};
    local.tm_year = 100;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    // -1 is also one second before 1970 in UTC; a January 2000 hour cannot
    // land there unless the hour is absurd, so treat it as the failure it
    // nearly always is.
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t);
}

void CLocalSettings::Load(std::string_view path) {
    for (const FlagKey& flag : kLocalFlags)
        this->*flag.member = ReadFlag("Local", flag.key, flag.fileDefault, path);
    Paging = platform::ParseDecimalPrefix(Read("Local", "Paging", "50", path));
    if (Paging < 0) Paging = 50;

    Active = ReadFlag("Scheduler", "Active", "0", path);
    int32_t hour = 0;
    int32_t minute = 0;
    Connect = LoadTime("Connect", "22:00", 22, path, hour, minute);
    Disconnect = LoadTime("Disconnect", "8:00", 8, path, hour, minute);
}

bool CLocalSettings::Save(std::string_view path) const {
    std::vector<platform::ProfileEntry> local;
    for (const FlagKey& flag : kLocalFlags)
        local.push_back({flag.key, FlagText(this->*flag.member)});
    local.push_back({"Paging", platform::FormatUnsigned(static_cast<uint32_t>(Paging))});
    const bool localSaved = platform::WritePrivateProfileStrings("Local", local, path);

    const std::vector<platform::ProfileEntry> scheduler = {
        {"Active", FlagText(Active)},
        {"Connect", TimeText(Connect)},
        {"Disconnect", TimeText(Disconnect)},
    };
    const bool schedulerSaved = platform::WritePrivateProfileStrings("Scheduler", scheduler, path);
    return localSaved && schedulerSaved;
}
