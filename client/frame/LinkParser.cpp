/*
 * Splits link text into a LinkRecord. ParseLink resets flags, kind and port, then picks a reader
 * by prefix. Magnet queries are read parameter by parameter. Gnutella, shareaza and gnet bodies go
 * to the host reader (a dotted address, or a host:, node:, hub:, server: or browse: prefix) or
 * else to the path reader. http and ftp links are kept whole as a web link. Both content readers
 * end in FinishContentLink, which picks the kind from what was collected.
 */
#include "client/frame/LinkParser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "client/frame/ContentId.h"
#include "platform/Format.h"

namespace {

using platform::TrimWhite;

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One integer the way C reads "%i": white space, optional sign, then
// hexadecimal after "0x", octal after a leading 0, decimal otherwise.
// Advances `pos` past it; false (and `pos` unchanged) when there is none.
bool ReadCInteger(std::string_view text, size_t& pos, int32_t& value) {
    // Works on a copy of the position, so a failed read leaves `pos` where it was.
    size_t i = pos;
    while (i < text.size() && IsWhite(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    // A leading 0 is itself read as an octal digit, so "0" alone is zero. "0x" counts as a prefix
    // only with a hex digit after it, so "0xg" reads 0 and stops at the x.
    if (i < text.size() && text[i] == '0') {
        base = 8;
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            HexValue(text[i + 2]) >= 0) {
            base = 16;
            i += 2;
        }
    }
    const size_t first = i;
    int64_t magnitude = 0;
    // The magnitude is held at 2^31 so the 64-bit sum cannot overflow, then clamped to int32:
    // "-2147483648" stays exact, while "3000000000" becomes 2147483647.
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size(); ++i) {
        const int digit = HexValue(text[i]);
        // A character HexValue rejects, or a digit too big for the base (8 or 9 in octal), ends
        // the number.
        if (digit < 0 || digit >= base) break;
        magnitude = std::min(magnitude * base + digit, kCap);
    }
    if (i == first) return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(
        signedValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    pos = i;
    return true;
}

// "1.2.3.4", "0x7f.0.0.1", "012.0.0.1" ...: four integers joined by dots.
bool BeginsWithDottedAddress(std::string_view body) {
    size_t pos = 0;
    int32_t part = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (pos >= body.size() || body[pos] != '.') return false;
            ++pos;
        }
        if (!ReadCInteger(body, pos, part)) return false;
    }
    return true;
}

bool ParseHost(LinkRecord& record, std::string_view text, bool browse) {
    // The host ends at the first slash or backslash, and the port is read after the first colon. A
    // colon without a number keeps the default port. For example, "peer:6346/x" gives the name
    // "peer" and port 6346.
    const size_t cut = text.find_first_of("/\\");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        size_t pos = colon + 1;
        int32_t port = 0;
        if (ReadCInteger(text, pos, port)) record.port = port;
        text = text.substr(0, colon);
    }
    record.name = std::string(TrimWhite(text));
    record.kind = browse ? LinkRecord::kBrowseHost : LinkRecord::kHost;
    return !record.name.empty();
}

bool IsIdentifier(std::string_view text) {
    for (std::string_view prefix : {"urn:", "sha1:", "bitprint:", "md5:"})
        if (StartsWithNoCase(text, prefix)) return true;
    return false;
}

// A failed reading keeps whatever an earlier identifier gave.
void ReadIdentifiers(LinkRecord& record, std::string_view text) {
    if (Sha1FromText(text, record.sha1)) record.hasSha1 = 1;
    if (Md5FromText(text, record.md5)) record.hasMd5 = 1;
}

void AppendSource(LinkRecord& record, std::string_view source) {
    if (!record.sources.empty()) record.sources += ", ";
    record.sources += source;
}

void PrependSource(LinkRecord& record, std::string_view source) {
    // Sources from xt parameters go in front and are marked with "@"; all sources are joined by ",
    // ".
    std::string joined = "@" + std::string(source);
    if (!record.sources.empty()) joined += ", " + record.sources;
    record.sources = std::move(joined);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

bool IsWebAddress(std::string_view value) {
    for (std::string_view prefix : {"http://", "http%3A//", "ftp://", "ftp%3A//"})
        if (StartsWithNoCase(value, prefix)) return true;
    return false;
}

std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Empty pieces between adjacent separators are kept, but a trailing empty piece is not:
        // "a&&b&" gives "a", "", "b".
        if (separators.find(text[i]) == std::string_view::npos) continue;
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) parts.push_back(text.substr(start));
    return parts;
}

// What a content link carries decides its kind.
bool FinishContentLink(LinkRecord& record) {
    // Any hash or source makes a content link, and a name alone makes a name-only link. With
    // neither, the link is not recognised and the kind stays as ParseLink left it.
    if (record.hasSha1 || record.hasMd5 || !record.sources.empty()) {
        record.kind = LinkRecord::kContent;
        return true;
    }
    if (!record.name.empty()) {
        record.kind = LinkRecord::kNameOnly;
        return true;
    }
    return false;
}

bool ParseMagnetQuery(LinkRecord& record, std::string_view query) {
    for (std::string_view parameter : SplitAt(query, "&")) {
        const size_t equals = parameter.find('=');
        // Parameters without "=", or whose key or value is empty after decoding and cleaning, are
        // skipped.
        if (equals == std::string_view::npos) continue;
        const std::string key = CleanLinkText(UrlDecodeLinkText(parameter.substr(0, equals)));
        std::string value = CleanLinkText(UrlDecodeLinkText(parameter.substr(equals + 1)));
        if (key.empty() || value.empty()) continue;
        const std::string lowerKey = platform::ToLowerAscii(key);

        if (lowerKey == "xt" || lowerKey == "xs" || lowerKey == "as") {
            if (IsIdentifier(value)) {
                ReadIdentifiers(record, value);
            } else if (IsWebAddress(value)) {
                value = ReplaceAll(ReplaceAll(std::move(value), " ", "%20"), "p%3A//", "p://");
                if (lowerKey == "xt")
                    PrependSource(record, value);
                else
                    AppendSource(record, value);
            }
        } else if (lowerKey == "dn") {
            // A later dn or kt parameter overwrites an earlier name.
            record.name = std::move(value);
        } else if (lowerKey == "kt") {
            // A keyword link names what to look for, not one particular file.
            record.name = std::move(value);
            record.hasSha1 = 0;
        }
    }
    return FinishContentLink(record);
}

bool ParsePath(LinkRecord& record, std::string_view body) {
    // Pieces are split on / and |. The last plain piece, or the last name: or file: piece, wins as
    // the name. Pieces with any other colon are ignored.
    for (std::string_view rawPart : SplitAt(body, "/|")) {
        const std::string_view part = TrimWhite(rawPart);
        if (part.empty()) continue;
        if (IsIdentifier(part)) {
            ReadIdentifiers(record, part);
        } else if (StartsWithNoCase(part, "source:")) {
            AppendSource(record, CleanLinkText(UrlDecodeLinkText(part.substr(7))));
        } else if (StartsWithNoCase(part, "name:") || StartsWithNoCase(part, "file:")) {
            record.name = CleanLinkText(UrlDecodeLinkText(part.substr(5)));
        } else if (part.find(':') == std::string_view::npos) {
            record.name = CleanLinkText(UrlDecodeLinkText(part));
        }
    }
    // Sources alone say nothing about what they serve.
    if (record.name.empty()) record.sources.clear();
    return FinishContentLink(record);
}

bool ParseGnutellaBody(LinkRecord& record, std::string_view body) {
    if (BeginsWithDottedAddress(body)) return ParseHost(record, body, false);
    if (StartsWithNoCase(body, "host:") || StartsWithNoCase(body, "node:"))
        return ParseHost(record, body.substr(5), false);
    if (StartsWithNoCase(body, "hub:")) return ParseHost(record, body.substr(4), false);
    if (StartsWithNoCase(body, "server:")) return ParseHost(record, body.substr(7), false);
    if (StartsWithNoCase(body, "browse:")) return ParseHost(record, body.substr(7), true);
    return ParsePath(record, body);
}

std::string_view SkipSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    return text;
}

}  // namespace

std::string UrlDecodeLinkText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            // Fewer than two characters after "%" ends the text, even when one hex digit is there:
            // "ab%4" gives "ab".
            if (i + 2 >= text.size()) break;
            const int high = HexValue(text[i + 1]);
            if (high < 0) break;
            const int low = HexValue(text[i + 2]);
            const int value = low < 0 ? high : high * 16 + low;
            if (value == 0) break;
            out += static_cast<char>(value);
            i += 2;
        }
    }
    return out;
}

std::string CleanLinkText(std::string_view text) {
    std::string out(TrimWhite(text));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = '_';
    return out;
}

bool ParseLink(LinkRecord& record, std::string_view text) {
    record.hasSha1 = 0;
    record.hasMd5 = 0;
    // Kind starts as kNothing, and a content reader that fails leaves it there.
    record.kind = LinkRecord::kNothing;
    record.port = LinkRecord::kDefaultPort;

    if (StartsWithNoCase(text, "magnet:?")) return ParseMagnetQuery(record, text.substr(8));
    if (StartsWithNoCase(text, "shareaza:") || StartsWithNoCase(text, "gnutella:"))
        return ParseGnutellaBody(record, SkipSlashes(text.substr(9)));
    if (StartsWithNoCase(text, "gnet:"))
        return ParseGnutellaBody(record, SkipSlashes(text.substr(5)));
    if (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "ftp://")) {
        record.kind = LinkRecord::kWebLink;
        // The whole link text, scheme included, becomes the one source.
        record.sources = std::string(text);
        return true;
    }
    return false;
}
