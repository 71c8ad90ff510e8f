/*
 * Loads metadata schemas from INI files in a folder and answers lookups over them. Load parses
 * each matching file with ReadSchema outside the lock, drops files that fail or repeat an id,
 * sorts the rest by id and swaps them in under the mutex in one step, so readers see either the
 * old set or the new one. Each lookup takes the mutex; Find returns a copy, and TypeName,
 * AttributeIds and AttributeName work on that copy rather than on the shared list.
 */
#include "engine/meta/SchemaSet.h"

#include <algorithm>
#include <cstdio>

#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace engine {

namespace {

// Returns nothing unless Id is positive and Name is non-empty. One bad or repeated attribute entry
// rejects the whole file rather than only that entry. The type name is lower-cased; attribute
// names are kept as written, in section order.
std::optional<SchemaSet::Schema> ReadSchema(const std::filesystem::path& file) {
    std::string path = file.string();
    SchemaSet::Schema schema;
    schema.id = platform::GetPrivateProfileInt("Type", "Id", 0, path);
    schema.name =
        platform::ToLowerAscii(platform::GetPrivateProfileString("Type", "Name", "", 256, path));
    if (schema.id <= 0 || schema.name.empty()) return std::nullopt;
    std::string extensions =
        platform::GetPrivateProfileString("Type", "Extensions", "", 4096, path);
    // Splits on any of space, comma or semicolon, drops a leading dot and skips empty pieces. For
    // example, "mp3, .ogg" gives "mp3", then an empty piece between the comma and the blank, then
    // "ogg".
    for (size_t i = 0; i < extensions.size();) {
        size_t end = extensions.find_first_of(" ,;", i);
        if (end == std::string::npos) end = extensions.size();
        std::string ext = platform::ToLowerAscii(extensions.substr(i, end - i));
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        if (!ext.empty()) schema.extensions.push_back(ext);
        i = end + 1;
    }
    for (const platform::ProfileEntry& entry :
         platform::GetPrivateProfileSection("Attributes", path)) {
        // The key is read as a decimal number, and a key that gives no positive id fails the file.
        int32_t id = platform::ParseDecimalPrefix(entry.key);
        bool repeated = std::any_of(schema.attributes.begin(), schema.attributes.end(),
                                    [&](const auto& a) { return a.first == id; });
        if (id <= 0 || entry.value.empty() || repeated) return std::nullopt;
        schema.attributes.emplace_back(id, entry.value);
    }
    return schema;
}

}  // namespace

void SchemaSet::Load(const std::filesystem::path& folder) {
    std::vector<Schema> loaded;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With the error_code overload, a missing or unreadable folder yields no entries instead of
    // throwing, so Load then empties the set.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) &&
            platform::SameName(entry.path().extension().string(), ".schema"))
            files.push_back(entry.path());
    // In name order, so that of two files claiming one id the same one always wins.
    std::sort(files.begin(), files.end());
    // A file whose id an earlier file already supplied is skipped like an invalid one and gets the
    // same message.
    for (const std::filesystem::path& file : files) {
        std::optional<Schema> schema = ReadSchema(file);
        bool repeated = schema && std::any_of(loaded.begin(), loaded.end(),
                                              [&](const Schema& s) { return s.id == schema->id; });
        if (!schema || repeated) {
            std::fprintf(stderr,
                         "korvana-engine: schema %s is skipped (no valid type or attributes)\n",
                         file.string().c_str());
            continue;
        }
        loaded.push_back(std::move(*schema));
    }
    // Sorting by id makes TypeIds ascending and lets TypeOfFile prefer the lowest id when two
    // types claim one extension.
    std::sort(loaded.begin(), loaded.end(),
              [](const Schema& a, const Schema& b) { return a.id < b.id; });
    // Only the final swap is locked, so lookups are not held up while files are read.
    std::lock_guard lock(mutex_);
    schemas_ = std::move(loaded);
}

std::vector<int32_t> SchemaSet::TypeIds() const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> ids;
    for (const Schema& schema : schemas_) ids.push_back(schema.id);
    return ids;
}

std::optional<SchemaSet::Schema> SchemaSet::Find(int32_t type) const {
    std::lock_guard lock(mutex_);
    for (const Schema& schema : schemas_)
        if (schema.id == type) return schema;
    return std::nullopt;
}

std::string SchemaSet::TypeName(int32_t type) const {
    std::optional<Schema> schema = Find(type);
    return schema ? schema->name : std::string();
}

std::vector<int32_t> SchemaSet::AttributeIds(int32_t type) const {
    std::vector<int32_t> ids;
    if (std::optional<Schema> schema = Find(type))
        for (const auto& attribute : schema->attributes) ids.push_back(attribute.first);
    return ids;
}

std::string SchemaSet::AttributeName(int32_t type, int32_t attribute) const {
    if (std::optional<Schema> schema = Find(type))
        for (const auto& [id, name] : schema->attributes)
            if (id == attribute) return name;
    return std::string();
}

std::optional<int32_t> SchemaSet::TypeOfFile(std::string_view fileName) const {
    // The extension includes its dot, so fewer than two characters means there is no usable
    // extension. The dot is then dropped to match the stored form.
    std::string ext = platform::ToLowerAscii(platform::ExtractFileExt(fileName));
    if (ext.size() < 2) return std::nullopt;
    ext.erase(0, 1);
    std::lock_guard lock(mutex_);
    for (const Schema& schema : schemas_)
        if (std::find(schema.extensions.begin(), schema.extensions.end(), ext) !=
            schema.extensions.end())
            return schema.id;
    return std::nullopt;
}

}  // namespace engine
