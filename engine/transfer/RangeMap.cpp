/*
 * Keeps the received parts of a partial file in a map keyed by start, where pieces never overlap
 * and each one names its source. Add first clears its span with Remove, which cuts pieces at both
 * edges, and then joins the new piece to a touching neighbour of the same source. The queries walk
 * the map in order of start, so Covers, HeldFrom and FirstGap can find holes in one pass.
 */
#include "engine/transfer/RangeMap.h"

#include <algorithm>

namespace engine {

void RangeMap::Remove(uint64_t start, uint64_t end) {
    if (start >= end) return;
    auto it = pieces_.lower_bound(start);
    // Steps back one piece, because a piece that starts before `start` may still reach into the
    // span.
    if (it != pieces_.begin()) --it;
    while (it != pieces_.end() && it->second.start < end) {
        Piece piece = it->second;
        if (piece.end <= start) {
            ++it;
            continue;
        }
        // The piece is dropped whole and its parts outside [start, end) are put back: removing
        // [10, 20) from [0, 30) leaves [0, 10) and [20, 30) with the same source.
        it = pieces_.erase(it);
        if (piece.start < start) pieces_[piece.start] = {piece.start, start, piece.source};
        if (piece.end > end) pieces_[end] = {end, piece.end, piece.source};
    }
}

void RangeMap::Add(uint64_t start, uint64_t end, const std::string& source) {
    if (start >= end) return;
    Remove(start, end);
    // Joins neighbours from the same source so the map stays short.
    auto next = pieces_.find(end);
    // After Remove nothing overlaps the span, so only a piece starting exactly at end can touch it
    // on the right. Adding [10, 20) from A beside A's [20, 30) gives the single piece [10, 30).
    if (next != pieces_.end() && next->second.source == source) {
        end = next->second.end;
        pieces_.erase(next);
    }
    auto before = pieces_.lower_bound(start);
    if (before != pieces_.begin()) {
        --before;
        // A piece of the same source that ends exactly at start takes in the new span instead of a
        // new entry being made.
        if (before->second.end == start && before->second.source == source) {
            before->second.end = end;
            return;
        }
    }
    pieces_[start] = {start, end, source};
}

std::vector<RangeMap::Span> RangeMap::RemoveSource(const std::string& source) {
    std::vector<Span> removed = Of(source);
    // Of returns each piece's start as first, which is also its key, so this erases exactly that
    // source's pieces.
    for (const Span& span : removed) pieces_.erase(span.first);
    return removed;
}

std::vector<RangeMap::Piece> RangeMap::Pieces() const {
    std::vector<Piece> out;
    for (const auto& [start, piece] : pieces_) out.push_back(piece);
    return out;
}

std::vector<RangeMap::Span> RangeMap::Of(const std::string& source) const {
    std::vector<Span> out;
    for (const auto& [start, piece] : pieces_)
        if (piece.source == source) out.emplace_back(piece.start, piece.end);
    return out;
}

std::map<std::string, uint64_t> RangeMap::BytesBySource() const {
    std::map<std::string, uint64_t> out;
    for (const auto& [start, piece] : pieces_) out[piece.source] += piece.end - piece.start;
    return out;
}

uint64_t RangeMap::Total() const {
    uint64_t total = 0;
    for (const auto& [start, piece] : pieces_) total += piece.end - piece.start;
    return total;
}

bool RangeMap::Covers(uint64_t size) const {
    if (size == 0) return false;
    uint64_t at = 0;
    for (const auto& [start, piece] : pieces_) {
        // A piece that starts past `at` leaves a hole there: pieces [0, 5) and [6, 10) with size
        // 10 stop at 5 and return false.
        if (piece.start > at) return false;
        at = std::max(at, piece.end);
        if (at >= size) return true;
    }
    return false;
}

uint64_t RangeMap::HeldFrom(uint64_t at) const {
    // The last piece starting at or before `at` is found, then the loop follows pieces that begin
    // inside what is held so far. With [0, 5), [5, 9) and at 3 the result is 9; with only [0, 2)
    // and at 3 it stays 3.
    auto it = pieces_.upper_bound(at);
    if (it == pieces_.begin()) return at;
    --it;
    for (; it != pieces_.end() && it->second.start <= at; ++it) at = std::max(at, it->second.end);
    return at;
}

std::optional<RangeMap::Span> RangeMap::FirstGap(uint64_t size, const std::vector<Span>& busy,
                                                 uint64_t most) const {
    // Held pieces and busy spans go into one sorted list, so busy spans may overlap held pieces or
    // each other.
    std::vector<Span> taken;
    for (const auto& [start, piece] : pieces_) taken.emplace_back(piece.start, piece.end);
    taken.insert(taken.end(), busy.begin(), busy.end());
    std::sort(taken.begin(), taken.end());
    uint64_t at = 0;
    for (const Span& span : taken) {
        if (span.first > at) {
            // A gap is clipped at the file size, so it never reaches past the file.
            uint64_t end = size ? std::min(span.first, size) : span.first;
            if (end > at) return Span{at, std::min(end, at + most)};
        }
        at = std::max(at, span.second);
    }
    if (size == 0) return Span{at, at + most};
    // Held [0, 4) and busy [4, 8) in a 20-byte file with most 5: at reaches 8 after the loop, so
    // the result is [8, 13).
    if (at < size) return Span{at, std::min(size, at + most)};
    return std::nullopt;
}

}  // namespace engine
