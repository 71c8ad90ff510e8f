/*
 * Holds the engine's preferences and host lists behind one mutex and moves them between the
 * automation interface, the configuration file and the blocked-host file. kSettings ties each
 * property id to its configuration section and key, its PreferenceValues member and its numeric
 * range. Get and Put look the id up there and reach the member through std::visit, so every type
 * is converted and limited in one place. ReadFrom resets to defaults and feeds each stored text
 * back through Put, so file values get the same limits as client values. Lists are cleaned entry
 * by entry with CleanEntry before they are stored, and BlockReason and AllowsHost read them to
 * judge an IPv4 address.
 */
#include "engine/core/Preferences.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/net/HostPort.h"
#include "platform/Format.h"

using platform::DispId;
using platform::HResult;
using platform::Variant;

namespace engine {

namespace {

using V = PreferenceValues;

// Bool, string and address settings carry no range; only the int32_t and float branches of Put
// read min and max.
constexpr int32_t kNoRange = 0;

const Preferences::Setting kSettings[] = {
    {6, "ForcedIP", "Connect", &V::forcedIp, kNoRange, kNoRange},
    {8, "ForcedPort", "Connect", &V::forcedPort, 0, 65535},
    {17, "SupernodeAble", "Connect", &V::supernodeAble, kNoRange, kNoRange},
    {19, "MaxLeaves", "Connect", &V::maxLeaves, 0, 1000},
    {26, "BehindFirewall", "Connect", &V::behindFirewall, kNoRange, kNoRange},
    {28, "LeafConnections", "Connect", &V::leafConnections, 1, 32},
    {29, "UltrapeerMinConnections", "Connect", &V::ultrapeerMinConnections, -1, 1000},
    {30, "UltrapeerMaxConnections", "Connect", &V::ultrapeerMaxConnections, -1, 1000},
    {33, "DownloadFolder", "Transfer", &V::downloadFolder, kNoRange, kNoRange},
    {34, "DoubleCheck", "Search", &V::doubleCheck, kNoRange, kNoRange},
    {35, "HideFiltered", "Search", &V::hideFiltered, kNoRange, kNoRange},
    {41, "IncludePath", "Search", &V::includePath, kNoRange, kNoRange},
    {42, "MaxReplies", "Search", &V::maxReplies, 0, 65535},
    {43, "SendOnlyAvailable", "Search", &V::sendOnlyAvailable, kNoRange, kNoRange},
    {45, "MaxDownloads", "Transfer", &V::maxDownloads, 0, 1000},
    {46, "MaxUploads", "Transfer", &V::maxUploads, 0, 1000},
    {47, "Multisource", "Transfer", &V::multisource, kNoRange, kNoRange},
    {48, "UploadLimit", "Transfer", &V::uploadLimit, 0, 10000000},
    {49, "DownloadLimit", "Transfer", &V::downloadLimit, 0, 10000000},
    {50, "MinDownloadSpeed", "Transfer", &V::minDownloadSpeed, 0, 10000000},
    {51, "MinUploadSpeed", "Transfer", &V::minUploadSpeed, 0, 10000000},
    {62, "PartialsFolder", "Transfer", &V::partialsFolder, kNoRange, kNoRange},
};

// Linear scan of the fixed table. An unknown id gives nullptr, which Get turns into an empty
// Variant and Put into DISP_E_MEMBERNOTFOUND.
const Preferences::Setting* FindSetting(DispId id) {
    for (const Preferences::Setting& setting : kSettings)
        if (setting.id == id) return &setting;
    return nullptr;
}

// The configuration section of each list, indexed by List. Only the first three go to and from the
// configuration; the blocked ranges live in their own file and have an empty name here.
const char* const kListSections[] = {"PermanentHosts", "HostFilters", "SearchFilters", ""};

bool HasControl(std::string_view text) {
    // Bytes below space, and DEL, count as control characters. Bytes of 0x80 and above pass, so
    // UTF-8 text is accepted.
    for (char c : text)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return true;
    return false;
}

// "a.b.c.d[-e.f.g.h]" → first and last address in host order.
bool ParseRange(std::string_view range, uint32_t& first, uint32_t& last) {
    size_t dash = range.find('-');
    std::optional<uint32_t> a = ParseDottedIPv4(range.substr(0, dash));
    std::optional<uint32_t> b =
        dash == std::string_view::npos ? a : ParseDottedIPv4(range.substr(dash + 1));
    if (!a || !b) return false;
    // ntohl turns both ends into host order so they compare as numbers.
    first = ntohl(*a);
    last = ntohl(*b);
    return first != 0 && first != 0xFFFFFFFFu && last != 0xFFFFFFFFu && last >= first;
}

// The shortest text that reads back as the same float.
std::string ShortestText(float value) {
    char buffer[32];
    // to_chars with no precision writes the shortest form that reads back exactly, so 0.1f becomes
    // "0.1"; 32 bytes hold any float in that form.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Values written as configuration text and read back.
std::string FieldText(const V& values, const Preferences::Field& field) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& value = values.*member;
            using T = std::decay_t<decltype(value)>;
            // These text forms are the ones FieldTextAsVariant reads back: booleans as 1 or 0, the
            // forced address dotted, and other integers in decimal.
            if constexpr (std::is_same_v<T, std::string>)
                return value;
            else if constexpr (std::is_same_v<T, bool>)
                return value ? "1" : "0";
            else if constexpr (std::is_same_v<T, uint32_t>)
                return platform::FormatIPv4(value);
            else if constexpr (std::is_same_v<T, float>)
                return ShortestText(value);
            else
                return std::to_string(value);
        },
        field);
}

// Turns configuration text into a Variant of the member's type so that ReadFrom can pass it to
// Put. A bool is true for any nonzero decimal prefix, an address that does not parse becomes 0
// (none), and numbers use the prefix parsers.
Variant FieldTextAsVariant(const Preferences::Setting& setting, const std::string& text) {
    return std::visit(
        [&](auto member) -> Variant {
            using T = std::decay_t<decltype(V{}.*member)>;
            if constexpr (std::is_same_v<T, std::string>)
                return Variant(text);
            else if constexpr (std::is_same_v<T, bool>)
                return Variant(platform::ParseDecimalPrefix(text) != 0);
            else if constexpr (std::is_same_v<T, uint32_t>)
                return Variant(ParseDottedIPv4(text).value_or(0));
            else if constexpr (std::is_same_v<T, float>)
                return Variant(static_cast<float>(platform::ParseRealPrefix(text)));
            else
                return Variant(platform::ParseDecimalPrefix(text));
        },
        setting.field);
}

}  // namespace

std::span<const Preferences::Setting> Preferences::Settings() {
    return kSettings;
}

Preferences::Preferences(std::string engineFolder) : engineFolder_(std::move(engineFolder)) {
    // The defaults depend on the engine folder, so they are built here rather than by member
    // initializers.
    values_ = Defaults();
}

PreferenceValues Preferences::Defaults() const {
    PreferenceValues values;
    // The folder text is joined with no separator added, so "base/" gives "base/Downloads".
    values.downloadFolder = engineFolder_ + "Downloads";
    values.partialsFolder = engineFolder_ + "Partials";
    return values;
}

PreferenceValues Preferences::Values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

Variant Preferences::Get(DispId id) const {
    // The lookup needs no lock because the table is constant.
    const Setting* setting = FindSetting(id);
    if (!setting) return Variant();
    std::lock_guard lock(mutex_);
    return std::visit([&](auto member) { return Variant(values_.*member); }, setting->field);
}

HResult Preferences::Put(DispId id, const Variant& value) {
    const Setting* setting = FindSetting(id);
    if (!setting) return platform::DISP_E_MEMBERNOTFOUND;
    return std::visit(
        [&](auto member) -> HResult {
            using T = std::decay_t<decltype(V{}.*member)>;
            // Conversion happens before the lock is taken. A failed conversion returns its error
            // and leaves the stored value as it was.
            T converted{};
            HResult hr = value.ConvertTo(converted);
            if (platform::Failed(hr)) return hr;
            if constexpr (std::is_same_v<T, int32_t>) {
                // Every int32_t setting has a range: MaxLeaves 5000 becomes 1000, and
                // LeafConnections 0 becomes 1.
                converted = std::clamp(converted, setting->min, setting->max);
            } else if constexpr (std::is_same_v<T, float>) {
                // NaN, infinities and negatives become 0 (no limit), then the value is capped at
                // max, so an UploadLimit of 2e7 becomes 10000000.
                if (!std::isfinite(converted) || converted < 0) converted = 0;
                converted = std::min(converted, static_cast<float>(setting->max));
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The text is trimmed first, so "  " counts as empty. Control characters anywhere
                // refuse the text with E_INVALIDARG and keep the old value, and an empty text
                // restores that setting's default.
                converted = std::string(platform::TrimWhite(converted));
                if (HasControl(converted)) return platform::E_INVALIDARG;
                if (converted.empty()) converted = Defaults().*member;
            }
            std::lock_guard lock(mutex_);
            values_.*member = std::move(converted);
            return platform::S_OK;
        },
        setting->field);
}

void Preferences::ReadFrom(const ConfigFile& config) {
    {
        std::lock_guard lock(mutex_);
        // Resetting first makes keys absent from the configuration fall back to defaults rather
        // than keep earlier values.
        values_ = Defaults();
    }
    // Put's result is ignored: a value it refuses leaves the default set above.
    for (const Setting& setting : kSettings)
        if (config.Has(setting.section, setting.name))
            Put(setting.id,
                FieldTextAsVariant(setting, config.Value(setting.section, setting.name, "")));
    // BlockedRanges is untouched here; LoadBlocked fills it from its own file.
    for (int list = 0; list < 3; ++list)
        SetList(static_cast<List>(list), config.List(kListSections[list]));
}

void Preferences::WriteTo(ConfigFile& config) const {
    // One copy is taken under the lock, so all settings written come from the same moment; each
    // list is copied separately.
    PreferenceValues values = Values();
    for (const Setting& setting : kSettings)
        config.Set(setting.section, setting.name, FieldText(values, setting.field));
    for (int list = 0; list < 3; ++list)
        config.SetList(kListSections[list], GetList(static_cast<List>(list)));
}

std::optional<std::string> Preferences::CleanEntry(List list, std::string_view entry) {
    entry = platform::TrimWhite(entry);
    // All lists share these checks; the switch then gives each list its own form and canonical
    // text.
    if (entry.empty() || HasControl(entry)) return std::nullopt;
    switch (list) {
        case List::PermanentHosts: {
            // "host:port"
            std::optional<HostPort> host = HostPort::Parse(entry);
            // A text without ':' is refused whatever the parser returns, so a port must be
            // written. The stored text is HostPort's own form.
            if (!host || entry.find(':') == std::string_view::npos) return std::nullopt;
            return host->ToString();
        }
        case List::HostFilters: {
            // "host:allow" or "host:deny"
            std::string lower = platform::ToLowerAscii(entry);
            size_t colon = lower.rfind(':');
            if (colon == 0 || colon == std::string::npos) return std::nullopt;
            std::string action = lower.substr(colon + 1);
            if (action != "allow" && action != "deny") return std::nullopt;
            return std::string(entry.substr(0, colon)) + ":" + action;
        }
        case List::SearchFilters:
            // One lower-case word (or phrase) matched inside result names.
            return platform::ToLowerAscii(entry);
        case List::BlockedRanges: {
            // "a.b.c.d[-e.f.g.h]:reason:"
            size_t colon = entry.find(':');
            uint32_t first = 0, last = 0;
            // The range before the first colon must parse; what follows that colon is the reason.
            if (colon == std::string_view::npos || !ParseRange(entry.substr(0, colon), first, last))
                return std::nullopt;
            std::string cleaned(entry);
            if (cleaned.back() != ':' || cleaned.size() == colon + 1) cleaned += ':';
            return cleaned;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Preferences::GetList(List list) const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can walk the list without holding the lock.
    return lists_[static_cast<int>(list)];
}

void Preferences::SetList(List list, const std::vector<std::string>& entries) {
    std::vector<std::string> cleaned;
    for (const std::string& entry : entries)
        if (std::optional<std::string> clean = CleanEntry(list, entry))
            cleaned.push_back(std::move(*clean));
    std::lock_guard lock(mutex_);
    lists_[static_cast<int>(list)] = std::move(cleaned);
}

EngineFile::Status Preferences::LoadBlocked(const std::filesystem::path& path) {
    std::vector<std::string> entries;
    EngineFile::Status status = EngineFile::ReadLines(path, [&](std::string_view line) {
        std::optional<std::string> entry = CleanEntry(List::BlockedRanges, line);
        if (entry) entries.push_back(*entry);
        // One entry of the wrong form fails the whole file, which ReadLines then sets aside.
        return entry.has_value();
    });
    // A missing or damaged file leaves the blocked list empty rather than half filled.
    if (status != EngineFile::Status::Loaded) entries.clear();
    std::lock_guard lock(mutex_);
    lists_[static_cast<int>(List::BlockedRanges)] = std::move(entries);
    return status;
}

bool Preferences::SaveBlocked(const std::filesystem::path& path) const {
    return EngineFile::WriteLines(path, "#",
                                  {"Korvana blocked hosts: one range per line,",
                                   "first[-last]:reason: with dotted IPv4 addresses."},
                                  GetList(List::BlockedRanges));
}

std::optional<std::string> Preferences::BlockReason(uint32_t address) const {
    // Entries are kept as text and parsed again on each call. The address is compared in host
    // order, like the parsed ends.
    uint32_t host = ntohl(address);
    for (const std::string& entry : GetList(List::BlockedRanges)) {
        size_t colon = entry.find(':');
        uint32_t first = 0, last = 0;
        if (ParseRange(std::string_view(entry).substr(0, colon), first, last) && host >= first &&
            host <= last) {
            std::string reason = entry.substr(colon + 1);
            if (!reason.empty() && reason.back() == ':') reason.pop_back();
            return reason;
        }
    }
    return std::nullopt;
}

bool Preferences::AllowsHost(uint32_t address) const {
    // Blocked ranges win over host filters, even over an allow entry.
    if (BlockReason(address)) return false;
    const std::string dotted = platform::FormatIPv4(address);
    for (const std::string& entry : GetList(List::HostFilters)) {
        size_t colon = entry.rfind(':');
        // Matching is exact text against the dotted form, so only entries naming one address in
        // that form can apply. The first match decides, and any action other than deny allows.
        if (colon != std::string::npos && platform::ToLowerAscii(entry.substr(0, colon)) == dotted)
            return platform::ToLowerAscii(entry.substr(colon + 1)) != "deny";
    }
    return true;
}

}  // namespace engine
