#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A query routing table: one slot per hash of a keyword (and of each
// "urn:sha1:" text) a leaf shares. A slot below "infinity" means the word
// may be there; the ultrapeer forwards a query to the leaf only when every
// word of it may be there.
//
// On the wire (message type 0x30, never routed) a table travels as RESET
// (variant 0: entries LE32, infinity) and then PATCH fragments (variant 1:
// sequence number from 1, sequence size, compressor 0 none / 1 zlib, entry
// bits 4 or 8, data). The fragments' data joined and inflated is one signed
// delta per slot, two per byte (high nibble first) at 4 bits.
class QueryRouteTable {
  public:
    static constexpr uint8_t kInfinity = 7;
    // What our leaves send: 2^16 slots.
    static constexpr int kLeafBits = 16;
    // Tables from peers are refused outside 2^6..2^20 slots.
    static constexpr int kMinBits = 6;
    static constexpr int kMaxBits = 20;
    static constexpr size_t kPatchFragment = 4096;

    enum class Update { Pending, Complete, Bad };

    // An empty table of 2^bits slots (every slot at infinity).
    explicit QueryRouteTable(int bits = kLeafBits, uint8_t infinity = kInfinity);

    // The slot of a word: its bytes lower-cased (ASCII) and folded into 32
    // bits, byte i shifted left 8 * (i mod 4), multiplied by 0x4F1BBCDC and
    // the top `bits` bits of the low 32 kept.
    static uint32_t Hash(std::string_view word, int bits);

    int Bits() const { return bits_; }
    size_t Size() const { return values_.size(); }
    void Add(std::string_view word);
    bool MayContain(std::string_view word) const;
    // Every word may be there (false for no words).
    bool MayContainAll(const std::vector<std::string>& words) const;
    // Same size and the same slots (receiving state aside).
    bool operator==(const QueryRouteTable& other) const;

    // Payloads that turn `from` (the table the peer holds) into this one:
    // a RESET first when `from` is null or of another size, then a zlib
    // 4-bit PATCH cut into fragments of at most kPatchFragment data bytes.
    std::vector<std::string> UpdateFrom(const QueryRouteTable* from) const;

    // Takes one route table message from a peer. Complete when a RESET
    // or a whole patch sequence was applied; Bad when the message breaks
    // the rules (unknown variant, fragment out of order, size or entry bits
    // outside the limits, data that does not inflate to exactly one entry
    // per slot) — the table is then emptied and must start again with a
    // RESET.
    Update Receive(std::string_view payload);
    // A RESET was received and no broken message since.
    bool Known() const { return known_; }

  private:
    Update Fail();
    Update ApplyPatch();

    int bits_;
    uint8_t infinity_;
    std::vector<int8_t> values_;
    // Receiving state.
    bool known_ = false;
    std::string patch_;
    uint8_t nextSequence_ = 1;
    uint8_t sequenceSize_ = 0;
    uint8_t compressor_ = 0;
    uint8_t entryBits_ = 0;
};

}  // namespace engine
