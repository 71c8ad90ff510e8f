/*
 * Turns the head of a peer's request into an HttpRequest, works out its Range header, and does the
 * percent coding used in targets. Parse lets HeaderBlock split the head, checks the request line,
 * then reads the target in one of two shapes: "/uri-res/N2R?urn:sha1:<hash>", which fills sha1, or
 * "/get/<index>/<name>", which fills byIndex, index and name. A target of neither shape still
 * parses as Done, with none of those fields set. Range needs only the header value and the file
 * size.
 */
#include "engine/transfer/HttpRequest.h"

#include <cctype>

#include "engine/share/HashText.h"
#include "platform/Format.h"

namespace engine {

std::optional<std::string> UrlDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the '%': "a%4" (size 3, i 1) fails because 1 + 2 >=
        // 3, while "a%41" (size 4) passes.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = platform::HexDigitValue(text[i + 1]), low = platform::HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string UrlEncode(std::string_view text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Letters, digits and "-_.~" pass through; every other byte, including each byte of a
        // multi-byte character, becomes %XX in uppercase hex, so a space becomes "%20".
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kDigits[u >> 4];
            out += kDigits[u & 15];
        }
    }
    return out;
}

HeaderBlock::Status HttpRequest::Parse(std::string_view input, HttpRequest& out, size_t& consumed) {
    // Resetting out first means a NeedMore or Error return leaves no fields from an earlier parse.
    out = HttpRequest{};
    HeaderBlock::Status status = HeaderBlock::Parse(input, kMaxHead, out.head, consumed);
    if (status != HeaderBlock::Status::Done) return status;
    std::string_view line = out.head.startLine;
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    // The method runs up to the first space and the version starts after the last one, so the
    // target may itself contain spaces; a line with one space or none is an Error.
    if (first == std::string_view::npos || last == first) return HeaderBlock::Status::Error;
    out.method = std::string(line.substr(0, first));
    out.target = std::string(line.substr(first + 1, last - first - 1));
    std::string_view version = line.substr(last + 1);
    if (out.method != "GET" && out.method != "HEAD") return HeaderBlock::Status::Error;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return HeaderBlock::Status::Error;
    out.http11 = version == "HTTP/1.1";

    std::string_view target = out.target;
    constexpr std::string_view kN2R = "/uri-res/N2R?";
    constexpr std::string_view kGet = "/get/";
    if (target.substr(0, kN2R.size()) == kN2R) {
        // Exactly nine characters are compared to "urn:sha1:", without regard to case; whatever
        // NormalizeSha1Base32 makes of the rest becomes sha1.
        std::string urn = platform::ToLowerAscii(target.substr(kN2R.size(), 9));
        if (urn == "urn:sha1:") out.sha1 = NormalizeSha1Base32(target.substr(kN2R.size() + 9));
    } else if (target.substr(0, kGet.size()) == kGet) {
        std::string_view rest = target.substr(kGet.size());
        size_t slash = rest.find('/');
        // For "/get/12/song.mp3", rest is "12/song.mp3", which gives index 12 and the decoded name
        // "song.mp3". With no slash, an index above 32 bits or a bad escape in the name, byIndex
        // stays false.
        std::optional<uint64_t> index = platform::ParseUnsigned64(rest.substr(0, slash));
        if (index && *index <= UINT32_MAX && slash != std::string_view::npos) {
            if (std::optional<std::string> name = UrlDecode(rest.substr(slash + 1))) {
                out.byIndex = true;
                out.index = static_cast<uint32_t>(*index);
                out.name = *name;
            }
        }
    }
    // Done is returned even when the target matched neither shape; an empty sha1 with byIndex
    // false then means no file was named.
    return HeaderBlock::Status::Done;
}

std::optional<std::pair<uint64_t, uint64_t>> HttpRequest::Range(std::string_view value,
                                                                uint64_t size) {
    value = platform::TrimWhite(value);
    // Only one byte range is served: a list with a comma, or any range of an empty file, gets
    // nothing.
    if (value.substr(0, 6) != "bytes=") return std::nullopt;
    value.remove_prefix(6);
    if (value.find(',') != std::string_view::npos) return std::nullopt;  // one range only
    size_t dash = value.find('-');
    if (dash == std::string_view::npos || size == 0) return std::nullopt;
    std::string_view from = platform::TrimWhite(value.substr(0, dash));
    std::string_view to = platform::TrimWhite(value.substr(dash + 1));
    // A suffix range counts from the end: "bytes=-500" of a 1000-byte file gives 500..999, and a
    // suffix longer than the file gives 0..999.
    if (from.empty()) {
        std::optional<uint64_t> suffix = platform::ParseUnsigned64(to);
        if (!suffix || *suffix == 0) return std::nullopt;
        return std::pair{size - std::min(*suffix, size), size - 1};
    }
    std::optional<uint64_t> start = platform::ParseUnsigned64(from);
    // A start at or past the end cannot be served. An end past the file is cut to the last byte,
    // so "bytes=900-2000" of 1000 bytes gives 900..999.
    if (!start || *start >= size) return std::nullopt;
    uint64_t end = size - 1;
    if (!to.empty()) {
        std::optional<uint64_t> last = platform::ParseUnsigned64(to);
        if (!last || *last < *start) return std::nullopt;
        end = std::min(*last, size - 1);
    }
    return std::pair{*start, end};
}

}  // namespace engine
