#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/meta/SchemaSet.h"

namespace engine {

// File metadata as queries and hits carry it: a small XML document whose
// outer element is the plural of a file type and whose inner elements each
// describe one file by attributes:
//
//   <audios><audio artist="The Band" title="Song" index="0"/></audios>
//
// "index" (when present) is the file's position among the records of a hit.
// No declaration, UTF-8. Only elements, attributes, comments and character
// references are understood; values are read from attributes only.
class MetaXml {
  public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    struct Item {
        std::string element;    // inner element name, lower case ("audio")
        Attributes attributes;  // names lower case, document order, without "index"
        std::optional<uint32_t> index;
    };

    // What a document says about a file, in the terms of the schemas.
    struct Described {
        int32_t type = 0;       // schema type id
        Attributes attributes;  // only attributes the schema has, schema names
    };

    // Longer documents are not read at all.
    static constexpr size_t kMaxXml = 32 * 1024;
    // Queries should stay small: filters that do not fit are left out.
    static constexpr size_t kMaxQueryXml = 512;

    // The items of a document (its inner elements, or the root element when
    // it has none); nothing when the text is not well-formed, too large or
    // nested deeper than a collection of items needs.
    static std::optional<std::vector<Item>> Parse(std::string_view xml);
    // One document holding the items (all of the first item's element name);
    // "" for no items.
    static std::string Write(const std::vector<Item>& items);
    // Text as an attribute value: markup characters as entities, control
    // characters (which XML cannot carry) as blanks.
    static std::string Escape(std::string_view text);
    // Lower-case words of a name or value: runs of letters and digits (any
    // byte of a multi-byte character counts as a letter).
    static std::vector<std::string> Words(std::string_view text);

    // --- in the terms of the schemas ---

    // The XML a query carries for a search of the file type with
    // "attribute:value" filters (attribute names as the schema has them, any
    // case; filters for other attributes are left out). "" when the type is
    // 0 or not a known schema.
    static std::string ForQuery(const SchemaSet& schemas, int32_t type,
                                const std::vector<std::string>& filters);
    // The XML a hit carries for one of our files: the type its extension
    // gives, its name (without extension) as the title when the type has a
    // title, and any other attributes known for it. "" when the extension
    // names no known type.
    static std::string ForFile(const SchemaSet& schemas, std::string_view fileName,
                               const Attributes& known = {});
    // The first item of the document whose element is a known type.
    static std::optional<Described> Describe(const SchemaSet& schemas, std::string_view xml);
    // Whether one of our files answers a query carrying the XML. All we know
    // of our files is their name, so: the extension gives the query's type,
    // and every word of every attribute value appears in the name (any case).
    // XML that names no known type restricts nothing (true).
    static bool FileMatches(const SchemaSet& schemas, std::string_view queryXml,
                            std::string_view fileName);
};

}  // namespace engine
