/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key and value entries.
 * Load checks every line with IsConfigLine before reading sections through the platform's profile
 * calls. Save writes the sections back with a header comment and CRLF line ends. Names match with
 * SameName; Section creates a missing section, while Find only looks.
 */
#include "engine/core/ConfigFile.h"

#include "platform/Format.h"
#include "platform/Paths.h"

namespace engine {

namespace {

// Profile readers trim values and drop one pair of wrapping quotes.
std::string Protect(const std::string& value) {
    // An empty value is written bare.
    if (value.empty()) return value;
    // A value that trimming would shorten, such as one with a leading blank, is wrapped in double
    // quotes.
    bool blanks = platform::TrimWhite(value).size() != value.size();
    // A value of at least two characters that starts and ends with the same quote, such as 'x',
    // would lose that pair on reading, so it is wrapped too.
    bool quoted = value.size() >= 2 && value.front() == value.back() &&
                  (value.front() == '"' || value.front() == '\'');
    return blanks || quoted ? "\"" + value + "\"" : value;
}

bool IsConfigLine(std::string_view line) {
    std::string_view t = platform::TrimWhite(line);
    // A header needs at least one character between the brackets, so "[]" is rejected.
    if (t.front() == '[') return t.back() == ']' && t.size() > 2;
    size_t eq = t.find('=');
    // A key=value line needs a key before its first '=', so "=x" is rejected.
    return eq != std::string_view::npos && eq > 0;
}

}  // namespace

EngineFile::Status ConfigFile::Load(const std::filesystem::path& path) {
    sections_.clear();
    // The line check decides the status, and only a loaded file is then read through the profile
    // calls.
    EngineFile::Status status = EngineFile::ReadLines(path, IsConfigLine, ";#");
    if (status != EngineFile::Status::Loaded) return status;
    for (const std::string& name : platform::GetPrivateProfileSectionNames(path.string()))
        sections_.emplace_back(name, platform::GetPrivateProfileSection(name, path.string()));
    return status;
}

bool ConfigFile::Save(const std::filesystem::path& path) const {
    std::vector<std::string> lines;
    for (const auto& [name, entries] : sections_) {
        lines.push_back("[" + name + "]");
        for (const platform::ProfileEntry& entry : entries)
            lines.push_back(entry.key + "=" + Protect(entry.value));
        // A blank line follows each section.
        lines.emplace_back();
    }
    return EngineFile::WriteLines(path, ";", {"Korvana network engine configuration."}, lines,
                                  "\r\n");
}

const ConfigFile::Entries* ConfigFile::Find(std::string_view section) const {
    for (const auto& [name, entries] : sections_)
        if (platform::SameName(name, section)) return &entries;
    return nullptr;
}

ConfigFile::Entries& ConfigFile::Section(std::string_view section) {
    for (auto& [name, entries] : sections_)
        if (platform::SameName(name, section)) return entries;
    // An unknown section is appended empty, so a later Save writes its header even if it has no
    // entries.
    sections_.emplace_back(std::string(section), Entries{});
    return sections_.back().second;
}

std::string ConfigFile::Value(std::string_view section, std::string_view key,
                              std::string_view fallback) const {
    if (const Entries* entries = Find(section))
        for (const platform::ProfileEntry& entry : *entries)
            if (platform::SameName(entry.key, key)) return entry.value;
    return std::string(fallback);
}

bool ConfigFile::Has(std::string_view section, std::string_view key) const {
    if (const Entries* entries = Find(section))
        for (const platform::ProfileEntry& entry : *entries)
            if (platform::SameName(entry.key, key)) return true;
    return false;
}

std::vector<std::string> ConfigFile::List(std::string_view section) const {
    std::vector<std::string> values;
    if (const Entries* entries = Find(section))
        for (const platform::ProfileEntry& entry : *entries) values.push_back(entry.value);
    return values;
}

void ConfigFile::Set(std::string_view section, std::string_view key, std::string value) {
    Entries& entries = Section(section);
    for (platform::ProfileEntry& entry : entries)
        if (platform::SameName(entry.key, key)) {
            entry.value = std::move(value);
            return;
        }
    // A new key goes at the end of its section; an existing key keeps its place.
    entries.push_back({std::string(key), std::move(value)});
}

void ConfigFile::SetList(std::string_view section, const std::vector<std::string>& values) {
    Entries& entries = Section(section);
    entries.clear();
    // Keys are numbered from 1, so values {a, b} become 1=a and 2=b, replacing all earlier entries
    // of the section.
    for (size_t i = 0; i < values.size(); ++i)
        entries.push_back({std::to_string(i + 1), values[i]});
}

}  // namespace engine
