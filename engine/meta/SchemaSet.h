#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// The metadata schemas: file types with their ids, the file name
// extensions that belong to them and the attributes a search can filter on.
//
// One "<name>.schema" file per type in the schemas folder, an INI file:
//
//   [Type]
//   Id=1
//   Name=audio
//   Extensions=mp3 ogg flac
//   [Attributes]
//   1=artist
//   2=title
//
// Type ids and attribute ids are positive and unique; a file without a
// valid Id and Name, or repeating an id, is skipped with a message.
class SchemaSet {
  public:
    struct Schema {
        int32_t id = 0;
        std::string name;
        std::vector<std::string> extensions;  // lower case, without dot
        std::vector<std::pair<int32_t, std::string>> attributes;
    };

    // Replaces the set with the schemas of the folder (types by id).
    void Load(const std::filesystem::path& folder);

    std::vector<int32_t> TypeIds() const;
    std::optional<Schema> Find(int32_t type) const;
    std::string TypeName(int32_t type) const;
    std::vector<int32_t> AttributeIds(int32_t type) const;
    std::string AttributeName(int32_t type, int32_t attribute) const;
    // The type whose extensions hold the file name's extension.
    std::optional<int32_t> TypeOfFile(std::string_view fileName) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Schema> schemas_;
};

}  // namespace engine
