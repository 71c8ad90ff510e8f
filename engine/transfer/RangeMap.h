#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The parts of a partial file that hold received bytes, each with the source
// that sent them ("a.b.c.d:port", or "" for bytes of unknown origin). Without
// a hash tree this is what tells whose bytes to throw away when the whole
// file does not match its SHA-1.
class RangeMap {
  public:
    struct Piece {
        uint64_t start = 0;
        uint64_t end = 0;  // one past the last byte
        std::string source;
        bool operator==(const Piece&) const = default;
    };
    using Span = std::pair<uint64_t, uint64_t>;  // [first, second)

    // Records [start, end) as sent by the source, replacing what was there.
    void Add(uint64_t start, uint64_t end, const std::string& source);
    // Forgets [start, end), whoever sent it.
    void Remove(uint64_t start, uint64_t end);
    // Forgets everything the source sent; returns the spans it held.
    std::vector<Span> RemoveSource(const std::string& source);
    void Clear() { pieces_.clear(); }

    std::vector<Piece> Pieces() const;
    std::vector<Span> Of(const std::string& source) const;
    // Bytes per source.
    std::map<std::string, uint64_t> BytesBySource() const;
    uint64_t Total() const;
    // Whether every byte of [0, size) is held (false for size 0).
    bool Covers(uint64_t size) const;
    // The end of the held bytes running on without a hole from `at` (`at` itself when it is not
    // held).
    uint64_t HeldFrom(uint64_t at) const;
    // The first span of [0, size) that is neither held nor inside a busy span,
    // at most `most` bytes long. With size 0 (unknown) the span after the
    // held bytes is open-ended up to `most`.
    std::optional<Span> FirstGap(uint64_t size, const std::vector<Span>& busy, uint64_t most) const;

  private:
    std::map<uint64_t, Piece> pieces_;  // by start; never overlapping
};

}  // namespace engine
