/*
 * Reads and writes the small XML metadata that describes files and queries. Reader is a strict
 * hand-written XML reader that builds an Element tree: it lower-cases names, keeps attributes,
 * drops text, and fails the whole document on any error or on its depth and attribute limits.
 * Parse flattens that tree into Items, Write renders Items as a collection of empty elements, and
 * ForQuery and ForFile build such XML for one schema type. Describe maps parsed XML back to a
 * schema type with the schema's attribute spellings, and FileMatches uses it to test file names
 * against a query.
 */
#include "engine/meta/MetaXml.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/share/WordIndex.h"
#include "platform/Format.h"

namespace engine {

namespace {

// A collection holds items; anything deeper is read over but not kept.
constexpr int kMaxDepth = 8;
// A 65th attribute on one element fails the document.
constexpr size_t kMaxAttributes = 64;

struct Element {
    std::string name;
    MetaXml::Attributes attributes;
    std::vector<Element> children;
};

bool IsNameStart(char c) {
    auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass without decoding, so UTF-8 names are accepted byte by byte.
    return std::isalpha(u) || c == '_' || c == ':' || u >= 0x80;
}
bool IsNameChar(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Reader {
  public:
    explicit Reader(std::string_view text) : in_(text) {}

    std::optional<Element> Document() {
        // A leading UTF-8 byte order mark is skipped.
        if (in_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        if (!SkipMisc()) return std::nullopt;
        if (!Peek("<")) return std::nullopt;
        std::optional<Element> root = ReadElement(0);
        if (!root || !SkipMisc()) return std::nullopt;
        // Some peers end the document with NUL bytes.
        while (at_ < in_.size() && in_[at_] == '\0') ++at_;
        // Anything after the root other than blanks, comments, instructions and trailing NULs
        // makes the document invalid.
        if (at_ != in_.size()) return std::nullopt;
        return root;
    }

  private:
    bool Peek(std::string_view s) const { return in_.substr(at_, s.size()) == s; }
    void SkipBlanks() {
        while (at_ < in_.size() && IsBlank(in_[at_])) ++at_;
    }
    // Blanks, comments and processing instructions (the declaration).
    bool SkipMisc() {
        for (;;) {
            SkipBlanks();
            if (Peek("<!--")) {
                // The search starts past "<!--", so "<!-->" does not close itself. An unclosed
                // comment or instruction fails the read.
                size_t end = in_.find("-->", at_ + 4);
                if (end == std::string_view::npos) return false;
                at_ = end + 3;
            } else if (Peek("<?")) {
                size_t end = in_.find("?>", at_ + 2);
                if (end == std::string_view::npos) return false;
                at_ = end + 2;
            } else {
                return true;
            }
        }
    }
    std::optional<std::string> Name() {
        if (at_ >= in_.size() || !IsNameStart(in_[at_])) return std::nullopt;
        size_t start = at_;
        while (at_ < in_.size() && IsNameChar(in_[at_])) ++at_;
        // Names are lower-cased, so end tags, repeated attributes and schema names match without
        // regard to ASCII case.
        return platform::ToLowerAscii(in_.substr(start, at_ - start));
    }
    // The text up to the quote, with references replaced.
    std::optional<std::string> Value(char quote) {
        std::string out;
        while (at_ < in_.size() && in_[at_] != quote) {
            char c = in_[at_];
            // A raw '<' is not allowed inside an attribute value.
            if (c == '<') return std::nullopt;
            if (c != '&') {
                out += c;
                ++at_;
                continue;
            }
            size_t end = in_.find(';', at_);
            // The span from '&' to ';' may be at most 12 bytes; a longer or unterminated reference
            // fails.
            if (end == std::string_view::npos || end - at_ > 12) return std::nullopt;
            std::string_view ref = in_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            if (ref == "amp")
                out += '&';
            else if (ref == "lt")
                out += '<';
            else if (ref == "gt")
                out += '>';
            else if (ref == "quot")
                out += '"';
            else if (ref == "apos")
                out += '\'';
            else if (!CharacterReference(ref, out))
                return std::nullopt;
        }
        // Running out of input before the closing quote fails; otherwise the quote is consumed.
        if (at_ >= in_.size()) return std::nullopt;
        ++at_;
        return out;
    }
    static bool CharacterReference(std::string_view ref, std::string& out) {
        if (ref.size() < 2 || ref[0] != '#') return false;
        bool hex = ref[1] == 'x' || ref[1] == 'X';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        uint32_t cp = 0;
        auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        if (ec != std::errc() || end != digits.data() + digits.size() || cp > 0x10FFFF)
            return false;
        // Zero and UTF-16 surrogate values are refused; values above 0x10FFFF have already failed
        // above.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        platform::AppendUtf8(out, cp);
        return true;
    }

    std::optional<Element> ReadElement(int depth) {
        // The root is depth 0, so elements nest at most nine levels. A deeper element makes the
        // whole document fail.
        if (depth > kMaxDepth) return std::nullopt;
        ++at_;  // '<'
        Element element;
        std::optional<std::string> name = Name();
        if (!name) return std::nullopt;
        element.name = *name;
        for (;;) {
            size_t before = at_;
            SkipBlanks();
            if (Peek("/>")) {
                at_ += 2;
                return element;
            }
            if (Peek(">")) {
                ++at_;
                break;
            }
            // Reaching here without a blank means something followed the name or a value directly,
            // as in <a b="1"c="2">, which is refused.
            if (at_ == before) return std::nullopt;  // attributes are separated by blanks
            std::optional<std::string> attribute = Name();
            if (!attribute) return std::nullopt;
            SkipBlanks();
            if (!Peek("=")) return std::nullopt;
            ++at_;
            SkipBlanks();
            if (at_ >= in_.size() || (in_[at_] != '"' && in_[at_] != '\'')) return std::nullopt;
            char quote = in_[at_++];
            std::optional<std::string> value = Value(quote);
            if (!value) return std::nullopt;
            for (const auto& [key, v] : element.attributes)
                if (key == *attribute) return std::nullopt;  // repeated attribute
            if (element.attributes.size() >= kMaxAttributes) return std::nullopt;
            element.attributes.emplace_back(std::move(*attribute), std::move(*value));
        }
        // Content: text (not kept), comments, child elements, then the end tag.
        for (;;) {
            // Character data between tags is skipped by jumping to the next '<'. Reaching the end
            // of the input before the end tag fails.
            size_t lt = in_.find('<', at_);
            if (lt == std::string_view::npos) return std::nullopt;
            at_ = lt;
            if (Peek("<!--")) {
                // SkipMisc also passes any blanks, comments and instructions that follow this
                // comment.
                if (!SkipMisc()) return std::nullopt;
            } else if (Peek("<![CDATA[")) {
                size_t end = in_.find("]]>", at_);
                if (end == std::string_view::npos) return std::nullopt;
                // CDATA content is skipped like other text.
                at_ = end + 3;
            } else if (Peek("</")) {
                at_ += 2;
                std::optional<std::string> end = Name();
                SkipBlanks();
                // The end tag must match the lower-cased start name and may hold only blanks
                // before '>'.
                if (!end || *end != element.name || !Peek(">")) return std::nullopt;
                ++at_;
                return element;
            } else if (Peek("<?") || Peek("<!")) {
                return std::nullopt;
            } else {
                std::optional<Element> child = ReadElement(depth + 1);
                if (!child) return std::nullopt;
                element.children.push_back(std::move(*child));
            }
        }
    }

    std::string_view in_;
    size_t at_ = 0;
};

MetaXml::Item ItemOf(const Element& element) {
    MetaXml::Item item;
    item.element = element.name;
    for (const auto& [name, value] : element.attributes) {
        if (name == "index") {
            // The index must start with a digit and parse as non-negative: "7" gives 7, while " 7"
            // and "-1" are left out. Either way the index is not kept among the attributes; the
            // other attributes keep document order.
            int32_t index = platform::ParseDecimalPrefix(value);
            if (index >= 0 && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
                item.index = static_cast<uint32_t>(index);
        } else {
            item.attributes.emplace_back(name, value);
        }
    }
    return item;
}

// The schema's own spelling of an attribute, or "" when it has none.
std::string SchemaAttribute(const SchemaSet::Schema& schema, std::string_view name) {
    // Compares without regard to ASCII case and returns the schema's own spelling, so "ARTIST" and
    // "artist" give the same result. An empty result marks an attribute the schema does not have.
    for (const auto& [id, attribute] : schema.attributes)
        if (platform::ToLowerAscii(attribute) == platform::ToLowerAscii(name)) return attribute;
    return std::string();
}

std::string Trimmed(std::string_view text) {
    return std::string(platform::TrimWhite(text));
}

}  // namespace

std::optional<std::vector<MetaXml::Item>> MetaXml::Parse(std::string_view xml) {
    // Oversized input is refused before any parsing.
    if (xml.size() > kMaxXml) return std::nullopt;
    std::optional<Element> root = Reader(xml).Document();
    if (!root) return std::nullopt;
    std::vector<Item> items;
    // A root without children, such as a single <audio .../>, is the one item. Otherwise each
    // child is an item, and the root's own attributes are not kept.
    if (root->children.empty()) {
        items.push_back(ItemOf(*root));
    } else {
        for (const Element& child : root->children) items.push_back(ItemOf(child));
    }
    return items;
}

std::string MetaXml::Escape(std::string_view text) {
    std::string plain(text);
    for (char& c : plain)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return platform::HtmlEscape(plain);
}

std::vector<std::string> MetaXml::Words(std::string_view text) {
    return WordIndex::Split(text);
}

std::string MetaXml::Write(const std::vector<Item>& items) {
    if (items.empty()) return std::string();
    const std::string& element = items.front().element;
    // Every item is written with the first item's element name, and the wrapper adds an s: one
    // audio item with title x gives <audios><audio title="x"/></audios>.
    std::string out = "<" + element + "s>";
    for (const Item& item : items) {
        out += "<" + element;
        for (const auto& [name, value] : item.attributes)
            out += " " + name + "=\"" + Escape(value) + "\"";
        // The index goes after the other attributes.
        if (item.index) out += " index=\"" + std::to_string(*item.index) + "\"";
        out += "/>";
    }
    return out + "</" + element + "s>";
}

std::string MetaXml::ForQuery(const SchemaSet& schemas, int32_t type,
                              const std::vector<std::string>& filters) {
    // A type of 0, a negative type or an unknown type gives empty query XML.
    std::optional<SchemaSet::Schema> schema = type > 0 ? schemas.Find(type) : std::nullopt;
    if (!schema) return std::string();
    Item item;
    item.element = schema->name;
    // Without any usable filter, the query is still the bare collection for the type, which
    // Describe accepts as naming the type.
    std::string xml = Write({item});
    for (const std::string& filter : filters) {
        // Filters take the form "name:value" and are split at the first colon, so values may
        // contain colons. Unknown names, empty values and names already used are skipped.
        size_t colon = filter.find(':');
        if (colon == std::string::npos) continue;
        std::string name = SchemaAttribute(*schema, Trimmed(filter.substr(0, colon)));
        std::string value = Trimmed(filter.substr(colon + 1));
        if (name.empty() || value.empty()) continue;
        bool repeated = std::any_of(item.attributes.begin(), item.attributes.end(),
                                    [&](const auto& a) { return a.first == name; });
        if (repeated) continue;
        item.attributes.emplace_back(name, value);
        std::string longer = Write({item});
        // Each filter is tried by rebuilding the whole text. One that would exceed kMaxQueryXml is
        // taken back, and later, shorter filters may still fit.
        if (longer.size() > kMaxQueryXml) {
            item.attributes.pop_back();
            continue;
        }
        xml = std::move(longer);
    }
    return xml;
}

std::string MetaXml::ForFile(const SchemaSet& schemas, std::string_view fileName,
                             const Attributes& known) {
    std::optional<int32_t> type = schemas.TypeOfFile(fileName);
    std::optional<SchemaSet::Schema> schema = type ? schemas.Find(*type) : std::nullopt;
    if (!schema) return std::string();
    Item item;
    item.element = schema->name;
    std::string title = SchemaAttribute(*schema, "title");
    if (!title.empty()) {
        // Without a separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name
        // is kept. The extension after the last '.' is then cut: "dir/Song.live.mp3" gives
        // "Song.live".
        std::string_view stem = fileName.substr(fileName.find_last_of("/\\") + 1);
        stem = stem.substr(0, stem.rfind('.'));
        if (!Trimmed(stem).empty()) item.attributes.emplace_back(title, Trimmed(stem));
    }
    // The title from the file name comes first, so a known title is a repeat and is skipped. Known
    // names the schema lacks map to an empty attribute and are skipped too.
    for (const auto& [name, value] : known) {
        std::string attribute = SchemaAttribute(*schema, name);
        bool repeated = std::any_of(item.attributes.begin(), item.attributes.end(),
                                    [&](const auto& a) { return a.first == attribute; });
        if (!attribute.empty() && !repeated && !Trimmed(value).empty())
            item.attributes.emplace_back(attribute, Trimmed(value));
    }
    return Write({item});
}

std::optional<MetaXml::Described> MetaXml::Describe(const SchemaSet& schemas,
                                                    std::string_view xml) {
    std::optional<std::vector<Item>> items = Parse(xml);
    if (!items) return std::nullopt;
    for (const Item& item : *items) {
        // The first item that matches any schema decides. Items are searched in order and, for
        // each item, type ids in the order TypeIds gives.
        for (int32_t type : schemas.TypeIds()) {
            std::optional<SchemaSet::Schema> schema = schemas.Find(type);
            // A bare collection ("<audios/>") names the type without a file.
            if (!schema || (item.element != schema->name && item.element != schema->name + "s"))
                continue;
            Described described;
            described.type = type;
            for (const auto& [name, value] : item.attributes) {
                std::string attribute = SchemaAttribute(*schema, name);
                std::string text = Trimmed(value);
                // Attributes the schema does not have and blank values are dropped; kept ones take
                // the schema's spelling and a trimmed value.
                if (!attribute.empty() && !text.empty())
                    described.attributes.emplace_back(attribute, text);
            }
            return described;
        }
    }
    return std::nullopt;
}

bool MetaXml::FileMatches(const SchemaSet& schemas, std::string_view queryXml,
                          std::string_view fileName) {
    // An empty or unreadable query restricts nothing.
    if (queryXml.empty()) return true;
    std::optional<Described> query = Describe(schemas, queryXml);
    if (!query) return true;
    // The file name's type must equal the query's type. Then every word of every attribute value
    // must occur, as a plain substring, somewhere in the lower-cased file name.
    if (schemas.TypeOfFile(fileName) != query->type) return false;
    std::string name = platform::ToLowerAscii(fileName);
    for (const auto& [attribute, value] : query->attributes)
        for (const std::string& word : Words(value))
            if (name.find(word) == std::string::npos) return false;
    return true;
}

}  // namespace engine
