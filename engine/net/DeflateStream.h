#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace engine {

// One direction of a compressed connection: a single zlib stream that
// messages are written into and that is flushed to a byte boundary after
// each batch, so the peer can decode everything sent so far.
class DeflateStream {
  public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Compresses the bytes and returns whatever compressed output is ready
    // (often nothing until the next flush).
    std::string Write(std::string_view bytes);
    // Returns the rest of the output up to a byte boundary (Z_SYNC_FLUSH).
    std::string Flush();
    // Bytes written since the last flush.
    bool Pending() const { return pending_; }

  private:
    std::string Run(std::string_view bytes, int flush);

    z_stream stream_{};
    bool pending_ = false;
};

}  // namespace engine
