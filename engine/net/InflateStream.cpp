/*
 * Wraps one zlib inflate stream. Feed appends compressed bytes to input_, and Read inflates them
 * straight into the tail of the caller's string, at most limit bytes per call. The ended_ and
 * failed_ flags make the end of the stream and any error stick.
 */
#include "engine/net/InflateStream.h"

#include <stdexcept>

namespace engine {

InflateStream::InflateStream() {
    if (inflateInit(&stream_) != Z_OK) throw std::runtime_error("inflateInit failed");
}

InflateStream::~InflateStream() {
    inflateEnd(&stream_);
}

InflateStream::Status InflateStream::Read(std::string& out, size_t limit) {
    if (failed_) return Status::Error;
    size_t available = input_.size() - offset_;
    if (ended_) {
        if (available == 0) return Status::Ok;
        failed_ = true;
        return Status::Error;
    }
    // A zero limit returns before zlib is touched.
    if (limit == 0) return Status::Ok;
    size_t start = out.size();
    out.resize(start + limit);
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data() + offset_);
    stream_.avail_in = static_cast<uInt>(available);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    stream_.avail_out = static_cast<uInt>(limit);
    int result = inflate(&stream_, Z_SYNC_FLUSH);
    // Only the input zlib consumed advances offset_. Once everything is consumed the buffer is
    // emptied, so it does not keep growing.
    offset_ += available - stream_.avail_in;
    out.resize(start + limit - stream_.avail_out);
    if (offset_ == input_.size()) {
        input_.clear();
        offset_ = 0;
    }
    switch (result) {
        case Z_OK:
        case Z_BUF_ERROR:  // no progress possible: it needs more input
            return Status::Ok;
        case Z_STREAM_END:
            ended_ = true;
            // Bytes left over after the stream's end are an error. Bytes fed after the end are
            // caught on the next Read by the ended_ check.
            if (Buffered() == 0) return Status::Ok;
            [[fallthrough]];
        default:
            failed_ = true;
            return Status::Error;
    }
}

}  // namespace engine
