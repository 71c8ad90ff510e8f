#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/net/HeaderBlock.h"

namespace engine {

// An HTTP/1.x request for a file, as peers send it to the upload server.
struct HttpRequest {
    static constexpr size_t kMaxHead = 8 * 1024;

    std::string method;  // GET or HEAD
    std::string target;
    bool http11 = true;
    HeaderBlock head;

    // What the target asks for: a SHA-1 (Base32) or a file index and name.
    std::string sha1;
    bool byIndex = false;
    uint32_t index = 0;
    std::string name;

    // Parses the head at the start of input. NeedMore / Error as HeaderBlock;
    // a request line that is not "GET|HEAD <target> HTTP/1.x" is an Error.
    static HeaderBlock::Status Parse(std::string_view input, HttpRequest& out, size_t& consumed);

    // "bytes=s-e" / "bytes=s-" / "bytes=-n" against a file of that size:
    // the first and last byte, or nothing when the range cannot be served.
    static std::optional<std::pair<uint64_t, uint64_t>> Range(std::string_view value,
                                                              uint64_t size);
};

// %XX decoding ("+" stays); nothing for a malformed escape.
std::optional<std::string> UrlDecode(std::string_view text);
std::string UrlEncode(std::string_view text);

}  // namespace engine
