/*
 * Builds, compares and carries query routing tables over the wire. A sender fills slots with Add
 * and turns the difference from the peer's copy into RESET and PATCH payloads with UpdateFrom. A
 * receiver passes each payload to Receive, which keeps fragment state between calls and hands the
 * joined data to ApplyPatch once the last fragment is in. Every broken message goes through Fail,
 * which empties the table so that only a new RESET can restart it.
 */
#include "engine/net/QueryRouteTable.h"

#include <zlib.h>

#include <algorithm>
#include <bit>

#include "engine/net/InflateStream.h"

namespace engine {

namespace {

constexpr uint8_t kReset = 0, kPatch = 1;
constexpr uint8_t kNoCompressor = 0, kZlib = 1;

void PutLe32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A whole zlib stream of the bytes.
std::string Compress(std::string_view bytes) {
    // compressBound is the most the stream can need, so compress2 has room; the string is then cut
    // to the length it reports.
    std::string out(compressBound(static_cast<uLong>(bytes.size())), '\0');
    uLongf length = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
              Z_BEST_COMPRESSION);
    out.resize(length);
    return out;
}

}  // namespace

// Bits outside 1..kMaxBits are clamped rather than refused, so 0 gives 2 slots. Every slot starts
// at infinity, so a new table holds no word.
QueryRouteTable::QueryRouteTable(int bits, uint8_t infinity)
    : bits_(std::clamp(bits, 1, kMaxBits)),
      infinity_(infinity),
      values_(size_t{1} << bits_, static_cast<int8_t>(infinity)) {}

uint32_t QueryRouteTable::Hash(std::string_view word, int bits) {
    uint32_t folded = 0;
    for (size_t i = 0; i < word.size(); ++i) {
        uint32_t byte = static_cast<unsigned char>(word[i]);
        if (byte >= 'A' && byte <= 'Z') byte += 'a' - 'A';
        // Bytes past the fourth wrap back to shift 0: in "abcde" the 'e' lands on the same low
        // byte as 'a'. ASCII upper case is folded first, so "ABC" and "abc" share a slot.
        folded ^= byte << (8 * (i % 4));
    }
    uint32_t product = folded * 0x4F1BBCDCu;  // the low 32 bits
    return bits >= 32 ? product : product >> (32 - bits);
}

void QueryRouteTable::Add(std::string_view word) {
    if (!word.empty()) values_[Hash(word, bits_)] = 1;
}

bool QueryRouteTable::MayContain(std::string_view word) const {
    return values_[Hash(word, bits_)] < static_cast<int8_t>(infinity_);
}

bool QueryRouteTable::MayContainAll(const std::vector<std::string>& words) const {
    if (words.empty()) return false;
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return MayContain(word); });
}

bool QueryRouteTable::operator==(const QueryRouteTable& other) const {
    return bits_ == other.bits_ && infinity_ == other.infinity_ && values_ == other.values_;
}

std::vector<std::string> QueryRouteTable::UpdateFrom(const QueryRouteTable* from) const {
    std::vector<std::string> messages;
    QueryRouteTable empty(bits_, infinity_);
    // A peer table of another size or infinity cannot be patched. A RESET goes first, and the diff
    // is taken against an all-infinity table, which is what the peer will hold after the RESET.
    if (!from || from->bits_ != bits_ || from->infinity_ != infinity_) {
        std::string reset;
        reset += static_cast<char>(kReset);
        PutLe32(reset, static_cast<uint32_t>(values_.size()));
        reset += static_cast<char>(infinity_);
        messages.push_back(std::move(reset));
        from = &empty;
    }
    // Signed 4-bit deltas, two slots per byte, the first in the high nibble.
    std::string deltas(values_.size() / 2 + values_.size() % 2, '\0');
    for (size_t i = 0; i < values_.size(); ++i) {
        // Steps are clamped to -8..7. Slot 1 against infinity 7 gives -6, stored as nibble 0xA.
        int delta = std::clamp(values_[i] - from->values_[i], -8, 7);
        auto nibble = static_cast<uint8_t>(delta & 0x0F);
        deltas[i / 2] = static_cast<char>(static_cast<uint8_t>(deltas[i / 2]) |
                                          (i % 2 == 0 ? nibble << 4 : nibble));
    }
    std::string data = Compress(deltas);
    // Example: 10000 compressed bytes give 3 fragments and a cut of 3334, so the fragments carry
    // 3334, 3334 and 3332 bytes. Empty data still gets one fragment.
    size_t fragments = std::max<size_t>(1, (data.size() + kPatchFragment - 1) / kPatchFragment);
    // The sequence counts in one byte; a table that compresses worse goes uncut at the end.
    fragments = std::min<size_t>(fragments, 255);
    // Past 255 × kPatchFragment bytes the cut grows instead, so fragments then exceed
    // kPatchFragment.
    size_t cut = (data.size() + fragments - 1) / fragments;
    for (size_t i = 0; i < fragments; ++i) {
        std::string patch;
        patch += static_cast<char>(kPatch);
        patch += static_cast<char>(i + 1);
        patch += static_cast<char>(fragments);
        patch += static_cast<char>(kZlib);
        patch += static_cast<char>(4);
        size_t at = std::min(data.size(), i * cut);
        patch += data.substr(at, i + 1 == fragments ? std::string::npos : cut);
        messages.push_back(std::move(patch));
    }
    return messages;
}

// With known_ false every later PATCH fails until a RESET comes, and with all slots at infinity
// the leaf matches nothing meanwhile.
QueryRouteTable::Update QueryRouteTable::Fail() {
    known_ = false;
    patch_.clear();
    nextSequence_ = 1;
    std::fill(values_.begin(), values_.end(), static_cast<int8_t>(infinity_));
    return Update::Bad;
}

QueryRouteTable::Update QueryRouteTable::Receive(std::string_view payload) {
    if (payload.empty()) return Fail();
    auto byte = [&](size_t at) { return static_cast<uint8_t>(payload[at]); };
    if (byte(0) == kReset) {
        if (payload.size() < 6) return Fail();
        uint32_t entries = 0;
        // RESET: bytes 1-4 hold the slot count little-endian, read here from the high byte down;
        // byte 5 is infinity.
        for (int i = 3; i >= 0; --i) entries = (entries << 8) | byte(1 + static_cast<size_t>(i));
        int bits = std::countr_zero(entries);
        // The count must be a power of two from 2^6 to 2^20, e.g. 65536 for 16 bits. Infinity must
        // be 1-127 to fit the signed slots.
        if (!std::has_single_bit(entries) || bits < kMinBits || bits > kMaxBits || byte(5) == 0 ||
            byte(5) > 127)
            return Fail();
        bits_ = bits;
        infinity_ = byte(5);
        values_.assign(entries, static_cast<int8_t>(infinity_));
        patch_.clear();
        nextSequence_ = 1;
        known_ = true;
        return Update::Complete;
    }
    if (byte(0) != kPatch || payload.size() < 5 || !known_) return Fail();
    uint8_t sequence = byte(1), size = byte(2), compressor = byte(3), entryBits = byte(4);
    // Fragments must arrive in order from 1: a sequence of size 3 takes 1, 2 and 3, and anything
    // else fails.
    if (sequence != nextSequence_ || size == 0 || sequence > size) return Fail();
    if (sequence == 1) {
        if (compressor != kNoCompressor && compressor != kZlib) return Fail();
        if (entryBits != 4 && entryBits != 8) return Fail();
        sequenceSize_ = size;
        compressor_ = compressor;
        entryBits_ = entryBits;
        patch_.clear();
    } else if (size != sequenceSize_ || compressor != compressor_ || entryBits != entryBits_) {
        return Fail();
    }
    // Checked before the data is stored. 65536 slots at 4 bits expect 32768 bytes, and zlib input
    // may reach 32768 + 4096 + 1024 = 37888.
    size_t expected = values_.size() * entryBits_ / 8;
    // zlib can add a little to incompressible data, never this much.
    size_t limit = compressor_ == kZlib ? expected + expected / 8 + 1024 : expected;
    if (patch_.size() + payload.size() - 5 > limit) return Fail();
    patch_.append(payload.substr(5));
    if (sequence < size) {
        ++nextSequence_;
        return Update::Pending;
    }
    nextSequence_ = 1;
    return ApplyPatch();
}

QueryRouteTable::Update QueryRouteTable::ApplyPatch() {
    std::string data;
    size_t expected = values_.size() * entryBits_ / 8;
    // Reads in pieces, each time asking for what is still missing plus one. It stops when a read
    // adds nothing or the data has passed expected, and the size check below refuses both short
    // and long results.
    if (compressor_ == kZlib) {
        InflateStream inflater;
        inflater.Feed(patch_);
        for (;;) {
            size_t before = data.size();
            // One byte more than expected is enough to tell a patch that is too long.
            if (inflater.Read(data, expected + 1 - data.size()) != InflateStream::Status::Ok)
                return Fail();
            if (data.size() == before || data.size() > expected) break;
        }
    } else {
        data = std::move(patch_);
    }
    patch_.clear();
    if (data.size() != expected) return Fail();
    for (size_t i = 0; i < values_.size(); ++i) {
        int delta;
        if (entryBits_ == 8) {
            delta = static_cast<int8_t>(data[i]);
        } else {
            auto packed = static_cast<uint8_t>(data[i / 2]);
            uint8_t nibble = i % 2 == 0 ? packed >> 4 : packed & 0x0F;
            // A nibble of 8 or more is negative: 0xA is 10 - 16 = -6, which takes a slot from 7 to
            // 1.
            delta = nibble >= 8 ? nibble - 16 : nibble;
        }
        values_[i] = static_cast<int8_t>(std::clamp(values_[i] + delta, -128, 127));
    }
    return Update::Complete;
}

}  // namespace engine
