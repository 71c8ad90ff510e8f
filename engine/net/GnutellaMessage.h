#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

using Guid16 = std::array<uint8_t, 16>;

// A Gnutella 0.6 message: the 23-byte header (GUID, type, TTL, hops,
// payload length little-endian) and its payload, and the payloads the
// servent reads and writes. Decoders check every length against the
// payload before using it and return nothing for a malformed payload.
struct GnutellaMessage {
    enum Type : uint8_t {
        kPing = 0x00,
        kPong = 0x01,
        kBye = 0x02,
        kQrp = 0x30,
        kPush = 0x40,
        kQuery = 0x80,
        kQueryHit = 0x81,
    };
    static constexpr size_t kHeaderSize = 23;
    // A larger payload means a broken or hostile peer: the connection closes.
    static constexpr size_t kMaxPayload = 64 * 1024;
    static constexpr uint8_t kMaxTtl = 7;

    Guid16 guid{};
    uint8_t type = kPing;
    uint8_t ttl = 1;
    uint8_t hops = 0;
    std::string payload;

    // Random bytes tagged as a modern servent's (byte 8 0xFF, byte 15 0).
    static Guid16 NewGuid();
    std::string Encode() const;
};

// Cuts a byte stream into messages.
class MessageReframer {
  public:
    enum class Status { NeedMore, Ready, Error };
    void Feed(std::string_view bytes) { buffer_.append(bytes); }
    // Ready fills out; Error (a payload over the limit) is final.
    Status Next(GnutellaMessage& out);
    size_t Buffered() const { return buffer_.size() - offset_; }

  private:
    std::string buffer_;
    size_t offset_ = 0;
    bool failed_ = false;
};

struct Pong {
    uint16_t port = 0;
    uint32_t address = 0;  // network byte order
    uint32_t files = 0;
    uint32_t kilobytes = 0;
    std::string Encode() const;
    static std::optional<Pong> Decode(std::string_view payload);
};

struct Query {
    // Bit 15 marks the field as flags; 14 = querier firewalled; 13 = XML wanted.
    static constexpr uint16_t kFlags = 0x8000, kFirewalled = 0x4000, kWantsXml = 0x2000;
    uint16_t speedFlags = kFlags;
    std::string text;
    std::string sha1;  // Base32, or empty
    std::string xml;
    bool wantsUrns = true;
    std::string Encode() const;
    static std::optional<Query> Decode(std::string_view payload);
};

// A query hit. Each record's extension area holds "urn:sha1:<base32>" and,
// when the record has metadata, a GGEP block with a "<" extension holding
// its XML. Reading also takes a GGEP "H" hash and the XML of the whole hit
// from the private area of the trailer (its size in open-data bytes 2-3,
// the document just before the servent id, plain or "{deflate}"), given
// to the records by their "index" attribute.
struct QueryHit {
    struct Record {
        uint32_t index = 0;
        uint32_t size = 0;
        std::string name;
        std::string sha1;  // Base32, or empty
        std::string xml;   // one-file metadata document (see MetaXml), or empty
    };
    uint16_t port = 0;
    uint32_t address = 0;  // network byte order
    uint32_t speed = 0;    // kb/s
    std::vector<Record> records;
    std::string vendor = "KORV";
    bool firewalled = false;
    bool busy = false;
    Guid16 servent{};
    std::string Encode() const;
    static std::optional<QueryHit> Decode(std::string_view payload);
};

// GGEP: a block of extensions (magic 0xC3; per extension a flags byte, an
// id, a length in 6-bit chunks, the data). Data holding a NUL byte is
// COBS-encoded on the way out, so a block never contains NUL and can sit in
// NUL-terminated areas. Reading undoes COBS and deflate (bounded).
struct GgepExtension {
    std::string id;
    std::string data;
};
struct Ggep {
    static constexpr uint8_t kMagic = 0xC3;
    // Inflated data larger than this is refused.
    static constexpr size_t kMaxData = GnutellaMessage::kMaxPayload;
    // "" for no extensions; ids must be 1-15 bytes.
    static std::string Encode(const std::vector<GgepExtension>& extensions);
    // Reads the block at the start of in (magic included); used gets its size.
    static std::optional<std::vector<GgepExtension>> Decode(std::string_view in, size_t& used);
};

struct Push {
    Guid16 servent{};
    uint32_t index = 0;
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;
    std::string Encode() const;
    static std::optional<Push> Decode(std::string_view payload);
};

struct Bye {
    uint16_t code = 200;
    std::string reason;
    std::string Encode() const;
    static std::optional<Bye> Decode(std::string_view payload);
};

std::string GuidHex(const Guid16& guid);
std::optional<Guid16> GuidFromHex(std::string_view hex);

}  // namespace engine
