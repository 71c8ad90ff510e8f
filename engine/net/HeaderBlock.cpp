/*
 * Reads and writes the line-based header blocks of the handshake and of HTTP. Parse walks the
 * input one LF-ended line at a time: the first line is the start line, later lines split at their
 * first colon into trimmed name and value, indented lines extend the value before them, and a
 * blank line ends the block. Get and HeaderTrue ignore ASCII case, Serialize writes CR LF endings,
 * and StatusCode reads the code out of the start line.
 */
#include "engine/net/HeaderBlock.h"

namespace engine {

namespace {

// Only A-Z are folded; every other byte must match exactly, and strings of different lengths never
// match.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool HasControl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
    return false;
}

}  // namespace

HeaderBlock::Status HeaderBlock::Parse(std::string_view input, size_t limit, HeaderBlock& out,
                                       size_t& consumed) {
    out = HeaderBlock{};
    size_t position = 0;
    bool first = true;
    while (true) {
        size_t end = input.find('\n', position);
        if (end == std::string_view::npos) {
            // Without a newline, waiting only helps while the input is still under limit. With
            // limit 4096, 100 bytes gives NeedMore and 4096 bytes gives Error.
            return input.size() >= limit ? Status::Error : Status::NeedMore;
        }
        // The LF has arrived, but the block would already run past limit.
        if (end + 1 > limit) return Status::Error;
        std::string_view line = input.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position = end + 1;
        // Checked after the final CR is stripped, so a CR anywhere else in the line still makes
        // the block an error.
        if (HasControl(line)) return Status::Error;
        if (first) {
            if (line.empty()) return Status::Error;
            out.startLine = std::string(line);
            first = false;
            continue;
        }
        if (line.empty()) {
            // consumed includes the blank line, so whatever follows the block starts at
            // input[consumed].
            consumed = position;
            return Status::Done;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A continuation line belongs to the header before it.
            if (out.headers.empty()) return Status::Error;
            // The parts are joined by one space: "Accept: a" followed by "  b" gives "a b".
            out.headers.back().second += " " + std::string(Trim(line));
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return Status::Error;
        out.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                 std::string(Trim(line.substr(colon + 1))));
        // Caps the header count however small the headers are.
        if (out.headers.size() > 200) return Status::Error;
    }
}

std::optional<std::string> HeaderBlock::Get(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualNoCase(key, name)) return value;
    return std::nullopt;
}

std::string HeaderBlock::Serialize() const {
    std::string text = startLine + "\r\n";
    for (const auto& [key, value] : headers) text += key + ": " + value + "\r\n";
    return text + "\r\n";
}

int HeaderBlock::StatusCode() const {
    size_t space = startLine.find(' ');
    if (space == std::string::npos) return 0;
    int code = 0;
    size_t i = space + 1;
    int digits = 0;
    // At most three digits are read after the first space: "HTTP/1.1 404 Not Found" gives 404,
    // "GNUTELLA/0.6 20" gives 0, and "X 2000" gives 200.
    while (i < startLine.size() && startLine[i] >= '0' && startLine[i] <= '9' && digits < 3) {
        code = code * 10 + (startLine[i] - '0');
        ++i;
        ++digits;
    }
    return digits == 3 ? code : 0;
}

bool HeaderTrue(const std::optional<std::string>& value) {
    return value && EqualNoCase(*value, "true");
}

}  // namespace engine
