#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// One block of "Name: value" lines after a start line, ended by a blank
// line: the Gnutella handshake and HTTP requests and responses share it.
// Lines end with CR LF; a bare LF is accepted from older peers.
struct HeaderBlock {
    enum class Status { NeedMore, Done, Error };

    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;

    // Parses a block at the start of input. Done sets consumed to the bytes
    // the block took; Error when the block would exceed limit bytes or a
    // line is malformed (a peer that sends it is dropped).
    static Status Parse(std::string_view input, size_t limit, HeaderBlock& out, size_t& consumed);

    // The first header of that name (any case), trimmed.
    std::optional<std::string> Get(std::string_view name) const;
    void Add(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
    // Start line, headers and the blank line, each ending with CR LF.
    std::string Serialize() const;

    // The number after "GNUTELLA/0.6" or "HTTP/1.1" in a status line; 0 when there is none.
    int StatusCode() const;
};

// True for "true" in any case (handshake flags).
bool HeaderTrue(const std::optional<std::string>& value);

}  // namespace engine
