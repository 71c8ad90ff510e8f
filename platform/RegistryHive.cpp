/*
 * Holds one registry root as a tree of Key nodes and converts it to and from regedit 5.00 text.
 * Format walks the tree depth-first through AppendKey and AppendValue, choosing a quoted, dword or
 * hex form for each value. Parse skips a UTF-8 byte-order mark or converts a UTF-16LE file, then
 * HiveParser splits the text into lines and feeds key lines into Create and value lines into
 * Key::Set. The UTF-8/UTF-16LE helpers turn bytes that are not UTF-8 into lone surrogates and
 * back, so string data survives the hex(1), hex(2) and hex(7) forms byte for byte. A failed parse
 * leaves the hive empty.
 */
#include "platform/RegistryHive.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/Format.h"
#include "platform/Paths.h"

namespace platform {

using namespace std::literals;

namespace {

// Format writes this as the first line, and Run accepts it with trailing blanks only.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// The bound IsValidValueName applies to value names; key names are limited by
// RegistryHive::kMaxKeyNameLength instead.
constexpr size_t kMaxValueNameLength = 16383;
// regedit breaks hex data after the comma that takes a line past this column.
constexpr size_t kHexWrapColumn = 76;

// A newline is not blank here because lines are already split at '\n'; '\r' counts so that CRLF
// files trim cleanly.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

bool HasLineBreakOrZero(std::string_view s) {
    // The sv literal keeps the embedded zero in the search set; a plain char pointer would end
    // there and only find line breaks.
    return s.find_first_of("\r\n\0"sv) != s.npos;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    // SameName does the comparison, so prefixes such as "DWORD:" or "Hex" are accepted too.
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 1 to 8 hex digits making up all of `s`.
bool ParseHexNumber(std::string_view s, uint32_t& out) {
    // At most 8 digits fit in 32 bits, so the shift never overflows; both "" and "123456789" fail.
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// --- UTF-8 <-> UTF-16 ---------------------------------------------------------

// Length of the well-formed UTF-8 sequence starting at s[i], 0 when none starts there.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t length;
    // Lead bytes 0xC0 and 0xC1 could only encode ASCII in overlong form, so two-byte sequences
    // start at 0xC2; bytes 0x80..0xC1 and 0xF5 and up reach the rejecting branch.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (d & 0x3F);
    }
    // Only the shortest encoding of a scalar value decodes: E0 80 80 builds cp 0 and is refused as
    // overlong, and ED A0 80 builds the surrogate 0xD800 and is refused too.
    bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool IsUtf8(std::string_view s) {
    char32_t cp;
    for (size_t i = 0; i < s.size();) {
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// UTF-16LE bytes of a UTF-8 text; a byte that is not part of well-formed UTF-8
// becomes the lone surrogate 0xDC00 + byte so that it survives the way back.
std::vector<uint8_t> ToUtf16Le(std::string_view s, bool terminate) {
    std::vector<uint8_t> out;
    out.reserve(2 * s.size() + 2);
    // Emits one UTF-16 code unit as two bytes, low byte first.
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            // Every byte below 0x80 decodes as one unit, so only bytes 0x80..0xFF get here and
            // become 0xDC80..0xDCFF; byte 0xFF becomes unit 0xDCFF, written FF,DC.
            unit(0xDC00 + static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        i += n;
        if (cp >= 0x10000) {
            // Worked: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD83D and the low
            // unit 0xDE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    if (terminate) unit(0);
    return out;
}

// UTF-8 text of UTF-16LE bytes (an odd last byte is ignored). Lone surrogates
// U+DC80..U+DCFF turn back into the bytes they stand for; other lone
// surrogates become U+FFFD.
std::string FromUtf16Le(const uint8_t* bytes, size_t size, bool stripTerminator) {
    size_t count = size / 2;
    auto at = [bytes](size_t i) -> char32_t { return bytes[2 * i] | bytes[2 * i + 1] << 8; };
    // Only one terminating zero unit is dropped; zeros before it stay in the text as '\0'
    // characters.
    if (stripTerminator && count > 0 && at(count - 1) == 0) --count;
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t u = at(i);
        // A high surrogate joins only a directly following low one; an unpaired one falls through
        // to U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && at(i + 1) >= 0xDC00 &&
            at(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (at(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            // Undoes ToUtf16Le's escape: unit 0xDCFF gives back byte 0xFF. Units 0xDC00..0xDC7F
            // are never produced that way and become U+FFFD below.
            out += static_cast<char>(u - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string FromUtf16Le(const std::vector<uint8_t>& bytes, bool stripTerminator) {
    return FromUtf16Le(bytes.data(), bytes.size(), stripTerminator);
}

// --- Writing ------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // Only backslash and double quote are escaped, matching what ReadQuoted undoes; line
        // breaks and zeros never get here because AppendValue sends such texts to hex(1).
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Each byte adds two digits and, unless it is the last, a comma; once the line passes
// kHexWrapColumn it is flushed ending in ",\" and the next line starts indented two spaces, which
// JoinContinuationLines and ParseHexBytes take back.
void AppendHexData(std::string& out, std::string line, const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        line += kDigits[bytes[i] >> 4];
        line += kDigits[bytes[i] & 0x0F];
        if (i + 1 == bytes.size()) break;
        line += ',';
        if (line.size() > kHexWrapColumn) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
    }
    out += line;
    out += '\n';
}

void AppendValue(std::string& out, const RegistryHive::Value& value) {
    std::string line;
    // The empty name is written as @, the key's default value.
    if (value.name.empty())
        line = "@";
    else
        AppendQuoted(line, value.name);
    line += '=';
    const RegValue& data = value.data;
    switch (data.type) {
        case kRegSz:
            // A quoted text cannot carry these, so it goes out as hex(1) UTF-16LE with a
            // terminating zero; DecodeHexValue reads hex(1) back as kRegSz and strips that one
            // zero.
            if (HasLineBreakOrZero(data.text) || !IsUtf8(data.text)) {
                AppendHexData(out, line + "hex(1):", ToUtf16Le(data.text, true));
                return;
            }
            AppendQuoted(line, data.text);
            out += line;
            out += '\n';
            return;
        case kRegExpandSz:
            // Expand strings are always written as hex(2), even when a quoted form would do.
            AppendHexData(out, line + "hex(2):", ToUtf16Le(data.text, true));
            return;
        case kRegMultiSz: {
            // The stored bytes are converted as UTF-8 text, zero separators included, and no
            // terminator is added; DecodeHexValue strips none either, so the bytes come back as
            // stored.
            std::string_view raw(reinterpret_cast<const char*>(data.bytes.data()),
                                 data.bytes.size());
            AppendHexData(out, line + "hex(7):", ToUtf16Le(raw, false));
            return;
        }
        case kRegBinary:
            AppendHexData(out, line + "hex:", data.bytes);
            return;
        case kRegDword: {
            char number[16];
            // For example, number 10 is written as dword:0000000a.
            std::snprintf(number, sizeof number, "dword:%08x", data.number);
            out += line + number + '\n';
            return;
        }
        default: {
            char type[24];
            // Any other type number is written in hex with the raw bytes, so type 11 gives
            // hex(b):.
            std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(data.type));
            AppendHexData(out, line + type, data.bytes);
            return;
        }
    }
}

// Writes this key's block before any sub-key's, so parents come before children and empty keys
// still get a block; each sub-key's path is the parent's path plus "\" and its name.
void AppendKey(std::string& out, const std::string& path, const RegistryHive::Key& key) {
    out += '[';
    out += path;
    out += "]\n";
    for (const RegistryHive::Value& value : key.values) AppendValue(out, value);
    out += '\n';
    for (const RegistryHive::Key& sub : key.subKeys) AppendKey(out, path + '\\' + sub.name, sub);
}

// --- Reading ------------------------------------------------------------------

// Reads a quoted text starting at s[pos] (a '"'); only \\ and \" are escapes,
// any other backslash stands for itself. pos ends after the closing quote.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        // A backslash before any other character, or at the end, is kept as it is, so C:\Temp
        // reads back unchanged.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) c = s[++i];
        out += c;
    }
    // No closing quote before the end of the line means failure, and pos is left where it was.
    return false;
}

// Comma-separated two-digit hex bytes; a trailing comma is tolerated.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    // Empty or all-blank input yields no bytes and succeeds.
    s = TrimLeft(TrimRight(s));
    while (!s.empty()) {
        size_t comma = s.find(',');
        std::string_view item = TrimLeft(TrimRight(s.substr(0, comma)));
        uint32_t byte;
        // Each item must be one or two hex digits; an empty item, as in "01,,02", fails inside
        // ParseHexNumber.
        if (item.size() > 2 || !ParseHexNumber(item, byte)) return false;
        out.push_back(static_cast<uint8_t>(byte));
        if (comma == s.npos) break;
        // After a trailing comma s becomes empty and the loop ends, which is how "01,02," is
        // tolerated.
        s = TrimLeft(s.substr(comma + 1));
    }
    return true;
}

// Holds views into the text, so the text must outlive the parser. line_ is a member because
// JoinContinuationLines moves it past continuation lines during Run, and current_ is the key that
// value lines go to.
class HiveParser {
  public:
    HiveParser(RegistryHive& hive, std::string_view text) : hive_(hive) {
        size_t start = 0;
        // Using <= gives a text ending in '\n' a final empty line, and an empty text one empty
        // line, which then fails the header check.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == text.npos) end = text.size();
            lines_.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }

    bool Run(std::string& error) {
        if (lines_.empty() || TrimRight(lines_[0]) != kHeader) return Fail(0, "bad header", error);
        for (line_ = 1; line_ < lines_.size(); ++line_) {
            std::string_view line = TrimLeft(TrimRight(lines_[line_]));
            // Lines starting with ';' are comments.
            if (line.empty() || line[0] == ';') continue;
            const char* why = line[0] == '[' ? ReadKeyLine(line) : ReadValueLine(line);
            if (why) return Fail(line_, why, error);
        }
        return true;
    }

  private:
    bool Fail(size_t line, const char* why, std::string& error) {
        // Reported line numbers count from 1.
        error = "line " + std::to_string(line + 1) + ": " + why;
        return false;
    }

    const char* ReadKeyLine(std::string_view line) {
        if (line.size() < 2 || line.back() != ']') return "unterminated key block";
        std::string_view path = line.substr(1, line.size() - 2);
        size_t separator = path.find('\\');
        // The first path component must name this hive's root; "[HKEY_CURRENT_USER]" alone selects
        // the root key itself.
        if (!SameName(path.substr(0, separator), hive_.RootName())) return "key outside this root";
        std::string_view below = separator == path.npos ? "" : path.substr(separator + 1);
        if (!RegistryHive::IsValidPath(below)) return "bad key name";
        // A repeated block reopens the same key, so its values merge with earlier ones. current_
        // stays usable while values are set, since Key::Set only touches values, and the next key
        // line replaces it.
        current_ = &hive_.Create(below);
        return nullptr;
    }

    const char* ReadValueLine(std::string_view line) {
        if (!current_) return "value outside a key block";
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(line, pos, name)) {
            return "bad value syntax";
        }
        std::string_view rest = TrimLeft(line.substr(pos));
        if (rest.empty() || rest[0] != '=') return "bad value syntax";
        // Names are checked after the '=' so that a missing '=' is reported as syntax, not as a
        // bad name.
        if (!RegistryHive::IsValidValueName(name)) return "bad value name";
        RegValue value;
        if (!ReadData(TrimLeft(rest.substr(1)), value)) return "bad value syntax";
        // A value repeated in a later block of the same key replaces the earlier data, so the last
        // one wins.
        current_->Set(name, value);
        return nullptr;
    }

    bool ReadData(std::string_view data, RegValue& value) {
        if (!data.empty() && data[0] == '"') {
            size_t pos = 0;
            value.type = kRegSz;
            // Any text after the closing quote makes the line invalid.
            return ReadQuoted(data, pos, value.text) && pos == data.size();
        }
        if (StartsWithNoCase(data, "dword:")) {
            value.type = kRegDword;
            // Both "dword:a" and "dword:0000000a" give 10; more than eight digits fail.
            return ParseHexNumber(data.substr(6), value.number);
        }
        if (!StartsWithNoCase(data, "hex")) return false;
        data.remove_prefix(3);
        uint32_t type = kRegBinary;
        if (!data.empty() && data[0] == '(') {
            size_t close = data.find(')');
            // The number inside hex(...) is hex too, so hex(7) is kRegMultiSz and hex(b) is type
            // 11; an empty "hex()" fails.
            if (close == data.npos || !ParseHexNumber(data.substr(1, close - 1), type))
                return false;
            data.remove_prefix(close + 1);
        }
        if (data.empty() || data[0] != ':') return false;
        std::vector<uint8_t> bytes;
        if (!ParseHexBytes(JoinContinuationLines(data.substr(1)), bytes)) return false;
        return DecodeHexValue(type, std::move(bytes), value);
    }

    // Long hex data goes on over the following lines, each ending in "\".
    std::string JoinContinuationLines(std::string_view first) {
        std::string joined(first);
        // The backslash is removed before the next line is appended; on the file's last line it is
        // simply dropped.
        while (!joined.empty() && joined.back() == '\\') {
            joined.pop_back();
            if (line_ + 1 >= lines_.size()) break;
            joined += TrimLeft(TrimRight(lines_[++line_]));
        }
        return joined;
    }

    static bool DecodeHexValue(uint32_t type, std::vector<uint8_t> bytes, RegValue& value) {
        value.type = static_cast<RegType>(type);
        switch (type) {
            case kRegSz:
            case kRegExpandSz:
                value.text = FromUtf16Le(bytes, true);
                return true;
            case kRegMultiSz: {
                // The multi-string's bytes become its UTF-8 text with every zero kept, the form
                // AppendValue converts back.
                std::string text = FromUtf16Le(bytes, false);
                value.bytes.assign(text.begin(), text.end());
                return true;
            }
            case kRegDword:
                // A dword in hex form needs exactly four little-endian bytes: 0a,00,00,00 gives
                // 10.
                if (bytes.size() != 4) return false;
                value.number = static_cast<uint32_t>(bytes[0]) | bytes[1] << 8 | bytes[2] << 16 |
                               static_cast<uint32_t>(bytes[3]) << 24;
                return true;
            default:
                // Binary and unknown types keep the raw bytes under the type number as read.
                value.bytes = std::move(bytes);
                return true;
        }
    }

    RegistryHive& hive_;
    std::vector<std::string_view> lines_;
    size_t line_ = 0;
    RegistryHive::Key* current_ = nullptr;
};

}  // namespace

// --- Keys -----------------------------------------------------------------------

const RegistryHive::Key* RegistryHive::Key::FindSubKey(std::string_view keyName) const {
    // Linear search; the first sub-key that SameName matches is returned, with its stored
    // spelling.
    for (const Key& sub : subKeys)
        if (SameName(sub.name, keyName)) return &sub;
    return nullptr;
}

RegistryHive::Key* RegistryHive::Key::FindSubKey(std::string_view keyName) {
    // The non-const overload reuses the const search and only drops the const.
    return const_cast<Key*>(std::as_const(*this).FindSubKey(keyName));
}

const RegistryHive::Value* RegistryHive::Key::FindValue(std::string_view valueName) const {
    for (const Value& value : values)
        if (SameName(value.name, valueName)) return &value;
    return nullptr;
}

RegistryHive::Value* RegistryHive::Key::FindValue(std::string_view valueName) {
    return const_cast<Value*>(std::as_const(*this).FindValue(valueName));
}

void RegistryHive::Key::Set(std::string_view valueName, const RegValue& data) {
    if (Value* existing = FindValue(valueName))
        existing->data = data;
    else
        values.push_back({std::string(valueName), data});
}

// --- Hive -----------------------------------------------------------------------

RegistryHive::RegistryHive(std::string rootName) : rootName_(std::move(rootName)) {
    root_.name = rootName_;
}

std::vector<std::string_view> RegistryHive::SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Using <= takes the part after the last backslash; empty parts are skipped, so "\a\\b\" gives
    // a and b.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == path.npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool RegistryHive::IsValidPath(std::string_view path) {
    std::vector<std::string_view> parts = SplitPath(path);
    // Bounding the depth bounds the recursion of AppendKey on any tree the parser builds.
    if (parts.size() > kMaxDepth) return false;
    return std::none_of(parts.begin(), parts.end(), [](std::string_view part) {
        return part.size() > kMaxKeyNameLength || HasLineBreakOrZero(part);
    });
}

bool RegistryHive::IsValidValueName(std::string_view name) {
    return name.size() <= kMaxValueNameLength && !HasLineBreakOrZero(name);
}

const RegistryHive::Key* RegistryHive::Find(std::string_view path) const {
    const Key* key = &root_;
    for (std::string_view part : SplitPath(path))
        if (!(key = key->FindSubKey(part))) return nullptr;
    return key;
}

RegistryHive::Key* RegistryHive::Find(std::string_view path) {
    return const_cast<Key*>(std::as_const(*this).Find(path));
}

RegistryHive::Key& RegistryHive::Create(std::string_view path) {
    Key* key = &root_;
    for (std::string_view part : SplitPath(path)) {
        Key* sub = key->FindSubKey(part);
        if (!sub) {
            // New keys go last, so stored order is creation order. A returned reference can move
            // when a sub-key is later added to the same key or one above it, as push_back may
            // reallocate.
            key->subKeys.push_back({});
            sub = &key->subKeys.back();
            sub->name = part;
        }
        key = sub;
    }
    return *key;
}

bool RegistryHive::Parse(std::string_view text, std::string& error) {
    // Resetting first makes the parse replace, not merge with, the current content.
    root_ = Key{};
    root_.name = rootName_;
    // regedit itself saves UTF-16LE with a byte-order mark; we write UTF-8.
    std::string converted;
    // FF FE is the UTF-16LE byte-order mark; converted lives until the end of Parse because the
    // parser's line views point into it.
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        converted =
            FromUtf16Le(reinterpret_cast<const uint8_t*>(text.data()) + 2, text.size() - 2, false);
        text = converted;
    } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    if (HiveParser(*this, text).Run(error)) return true;
    // A partly built tree from a failed parse is discarded, leaving only the empty root.
    root_ = Key{};
    root_.name = rootName_;
    return false;
}

std::string RegistryHive::Format() const {
    std::string out(kHeader);
    out += "\n\n";
    // The root's own block comes first, headed by the root name alone.
    AppendKey(out, rootName_, root_);
    return out;
}

}  // namespace platform
