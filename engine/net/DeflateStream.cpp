#include "engine/net/DeflateStream.h"

#include <array>
#include <stdexcept>

namespace engine {

DeflateStream::DeflateStream() {
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
}

DeflateStream::~DeflateStream() {
    deflateEnd(&stream_);
}

std::string DeflateStream::Write(std::string_view bytes) {
    if (bytes.empty()) return {};
    pending_ = true;
    return Run(bytes, Z_NO_FLUSH);
}

std::string DeflateStream::Flush() {
    if (!pending_) return {};
    pending_ = false;
    return Run({}, Z_SYNC_FLUSH);
}

std::string DeflateStream::Run(std::string_view bytes, int flush) {
    std::string out;
    std::array<unsigned char, 16 * 1024> chunk;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    // With a sync flush deflate is done once it leaves room in the output.
    do {
        stream_.next_out = chunk.data();
        stream_.avail_out = static_cast<uInt>(chunk.size());
        deflate(&stream_, flush);  // cannot fail with a valid stream and room to write
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream_.avail_out);
    } while (stream_.avail_out == 0 || stream_.avail_in > 0);
    return out;
}

}  // namespace engine
