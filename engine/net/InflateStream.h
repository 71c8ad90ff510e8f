#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// The receiving side of a compressed connection: one zlib stream fed with
// what arrives and read back in pieces of bounded size, so that a few
// kilobytes that inflate to gigabytes never sit in memory at once.
class InflateStream {
  public:
    enum class Status { Ok, Error };

    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Keeps the compressed bytes until they are read.
    void Feed(std::string_view bytes) { input_.append(bytes); }
    // Appends at most `limit` inflated bytes to out; nothing appended means
    // everything fed so far has been read. Error (corrupt data, or data
    // after the end of the stream) is final.
    Status Read(std::string& out, size_t limit);
    // Compressed bytes fed and not yet consumed.
    size_t Buffered() const { return input_.size() - offset_; }

  private:
    z_stream stream_{};
    std::string input_;
    size_t offset_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace engine
