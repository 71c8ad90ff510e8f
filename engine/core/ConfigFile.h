#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/EngineFile.h"
#include "platform/Profile.h"

namespace engine {

// The engine configuration file (GnuConfig.ini), an INI file read with the
// platform's profile rules:
//
//   ; comment
//   [Section]
//   Key=value
//
// Sections used: [Connect], [Search], [Transfer] (preferences, one key per
// preference), [Share] (HashSpeed), and the lists [SharedFolders],
// [PermanentHosts], [HostFilters], [SearchFilters], whose keys are the
// entry numbers 1, 2, ... and whose values are the entries in order.
// Values that would lose characters when read back (blanks at either end,
// wrapping quotes) are written inside double quotes. A line that is neither
// blank, a comment, a section header nor key=value makes the file damaged.
class ConfigFile {
  public:
    using Entries = std::vector<platform::ProfileEntry>;

    // Replaces the content with the file's; Missing and Damaged leave it empty.
    EngineFile::Status Load(const std::filesystem::path& path);
    bool Save(const std::filesystem::path& path) const;

    // First key of that name in the section, or fallback.
    std::string Value(std::string_view section, std::string_view key,
                      std::string_view fallback) const;
    bool Has(std::string_view section, std::string_view key) const;
    // Values of a list section in file order.
    std::vector<std::string> List(std::string_view section) const;

    void Set(std::string_view section, std::string_view key, std::string value);
    void SetList(std::string_view section, const std::vector<std::string>& values);

  private:
    const Entries* Find(std::string_view section) const;
    Entries& Section(std::string_view section);

    std::vector<std::pair<std::string, Entries>> sections_;
};

}  // namespace engine
