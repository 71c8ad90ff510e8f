#include "installer/Inflate.h"

#include <zlib.h>

#include <algorithm>

#include "installer/ESetupError.h"

std::string ZlibErrorText(int result, const char* streamMessage) {
    if (streamMessage && *streamMessage) return streamMessage;
    if (result == Z_BUF_ERROR) return "unexpected end of compressed data";
    const char* text = zError(result);
    return text && *text ? text : "zlib error " + std::to_string(result);
}

std::string InflateWhole(const void* data, size_t size) {
    z_stream zs{};
    if (int rc = inflateInit(&zs); rc != Z_OK) throw ESetupError(ZlibErrorText(rc, zs.msg));
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    // The output starts at the packed size rounded up to 256 bytes and grows
    // by doubling, so large blocks are not copied over and over.
    std::string out;
    out.resize(std::max<size_t>(256, (size + 255) / 256 * 256));
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zs.avail_in = static_cast<uInt>(size);
    size_t produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= kMaxInflatedBlock)
                throw ESetupError("a compressed block inflates to more than " +
                                  std::to_string(kMaxInflatedBlock >> 20) + " MiB");
            out.resize(std::min(out.size() * 2, kMaxInflatedBlock));
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        int rc = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        // Z_BUF_ERROR with output room left means the input ran out first.
        if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
        throw ESetupError(ZlibErrorText(rc, zs.msg));
    }
    out.resize(produced);
    return out;
}
