// Parses arbitrary bytes as an HTTP request to the upload server,
// including its target and range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/transfer/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    engine::HttpRequest request;
    size_t used = 0;
    if (engine::HttpRequest::Parse(input, request, used) == engine::HeaderBlock::Status::Done)
        if (auto range = request.head.Get("Range")) engine::HttpRequest::Range(*range, 1000000);
    return 0;
}
