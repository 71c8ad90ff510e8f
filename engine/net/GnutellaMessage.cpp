/*
 * Builds and reads the wire form of Gnutella messages. GnutellaMessage carries the header fields
 * and a payload, and MessageReframer cuts a byte stream into such messages. Pong, Query, QueryHit,
 * Push and Bye turn a payload into fields and back. Queries and hit records carry extension areas,
 * walked by ReadExtensions, where plain items such as SHA-1 URNs sit beside GGEP blocks. Ggep
 * writes extensions with COBS where needed and reads both COBS and deflated data. Each Decode
 * returns nothing when the payload is too short for its fixed part.
 */
#include "engine/net/GnutellaMessage.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <span>

#include "engine/meta/MetaXml.h"
#include "engine/share/HashText.h"

namespace engine {

namespace {

// Multi-byte numbers are written low byte first: PutLe32 with 0x01020304 appends 04 03 02 01.
void PutLe16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void PutLe32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Addresses travel in dotted order, which is how network byte order sits in memory.
void PutAddress(std::string& out, uint32_t address) {
    // The value is copied byte for byte from memory, so a value already held in network order
    // comes out in dotted order on any host.
    char bytes[4];
    std::memcpy(bytes, &address, 4);
    out.append(bytes, 4);
}
// These readers do no bounds checks; each caller checks the payload length first.
uint16_t Le16(std::string_view in, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) |
                                 (static_cast<uint8_t>(in[at + 1]) << 8));
}
uint32_t Le32(std::string_view in, size_t at) {
    uint32_t value = 0;
    // Reads from the highest byte down so that the byte at the given offset ends up lowest: bytes
    // 04 03 02 01 give 0x01020304.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(in[at + i]);
    return value;
}
uint32_t Address(std::string_view in, size_t at) {
    uint32_t address;
    std::memcpy(&address, in.data() + at, 4);
    return address;
}
void PutGuid(std::string& out, const Guid16& guid) {
    out.append(reinterpret_cast<const char*>(guid.data()), guid.size());
}
Guid16 GetGuid(std::string_view in, size_t at) {
    Guid16 guid;
    std::memcpy(guid.data(), in.data() + at, guid.size());
    return guid;
}

constexpr std::string_view kUrnSha1 = "urn:sha1:";

// "urn:sha1:<base32>" (prefix in any case) → the canonical Base32 text.
std::string Sha1FromUrn(std::string_view item) {
    // The prefix is compared without regard to case. Callers treat an empty result as no SHA-1.
    if (item.size() < kUrnSha1.size()) return {};
    for (size_t i = 0; i < kUrnSha1.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(item[i])) != kUrnSha1[i]) return {};
    return NormalizeSha1Base32(item.substr(kUrnSha1.size()));
}

// COBS without the closing zero: every NUL becomes the distance to the next one.
std::string CobsEncode(std::string_view data) {
    // Each code byte counts the bytes up to the place of the next NUL, so "A\0B" becomes 02 'A' 02
    // 'B'. A run of 254 non-NUL bytes closes with a code of 0xFF that implies no NUL, and a new
    // code starts.
    std::string out;
    size_t codeAt = 0;
    uint8_t code = 1;
    out += '\0';
    for (char c : data) {
        if (c == '\0') {
            out[codeAt] = static_cast<char>(code);
            codeAt = out.size();
            out += '\0';
            code = 1;
            continue;
        }
        out += c;
        if (++code == 0xFF) {
            out[codeAt] = static_cast<char>(code);
            codeAt = out.size();
            out += '\0';
            code = 1;
        }
    }
    out[codeAt] = static_cast<char>(code);
    return out;
}

std::optional<std::string> CobsDecode(std::string_view data) {
    std::string out;
    size_t at = 0;
    while (at < data.size()) {
        auto code = static_cast<uint8_t>(data[at]);
        // A code of zero, a code reaching past the end, or a NUL inside a run fails. A code of
        // 0xFF and the final code add no NUL, which mirrors CobsEncode.
        if (code == 0 || code > data.size() - at) return std::nullopt;
        std::string_view run = data.substr(at + 1, code - 1u);
        if (run.find('\0') != std::string_view::npos) return std::nullopt;
        out.append(run);
        at += code;
        if (code != 0xFF && at < data.size()) out += '\0';
    }
    return out;
}

// zlib data, inflated to at most limit bytes.
std::optional<std::string> Inflate(std::string_view data, size_t limit) {
    // Output grows in 4 KiB steps, and the loop stops once it passes the limit. Anything other
    // than a complete stream within the limit, including truncated input, gives nothing.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    std::string out;
    char buffer[4096];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        status = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
        if (out.size() > limit) break;
    }
    inflateEnd(&zs);
    if (status != Z_STREAM_END || out.size() > limit) return std::nullopt;
    return out;
}

// An extension area: items separated by 0x1C, GGEP blocks read whole (their
// data may hold 0x1C). False when a GGEP block is malformed.
template <typename OnText, typename OnGgep>
bool ReadExtensions(std::string_view area, OnText onText, OnGgep onGgep) {
    // Empty items between adjacent separators still reach onText. A separator straight after a
    // GGEP block is consumed along with the block.
    while (!area.empty()) {
        if (static_cast<uint8_t>(area.front()) == Ggep::kMagic) {
            size_t used = 0;
            std::optional<std::vector<GgepExtension>> block = Ggep::Decode(area, used);
            if (!block) return false;
            onGgep(*block);
            area.remove_prefix(used);
            if (!area.empty() && area.front() == '\x1C') area.remove_prefix(1);
            continue;
        }
        size_t separator = area.find('\x1C');
        onText(area.substr(0, separator));
        if (separator == std::string_view::npos) break;
        area.remove_prefix(separator + 1);
    }
    return true;
}

}  // namespace

// Never sets the deflate flag. Data that holds a NUL is COBS-encoded and flagged 0x40, so the
// written data contains no NUL. The low four bits of the flags carry the id length, and 0x80 marks
// the last extension.
std::string Ggep::Encode(const std::vector<GgepExtension>& extensions) {
    if (extensions.empty()) return std::string();
    std::string out(1, static_cast<char>(kMagic));
    for (size_t i = 0; i < extensions.size(); ++i) {
        const GgepExtension& extension = extensions[i];
        bool cobs = extension.data.find('\0') != std::string::npos;
        std::string data = cobs ? CobsEncode(extension.data) : extension.data;
        uint8_t flags = static_cast<uint8_t>(extension.id.size() & 0x0F);
        if (i + 1 == extensions.size()) flags |= 0x80;
        if (cobs) flags |= 0x40;
        out += static_cast<char>(flags);
        out += extension.id;
        // Length in 6-bit chunks, most significant first; 0x40 marks the last.
        size_t length = data.size();
        // For example, a length of 100 gives 0x81 then 0x64 (1×64 + 36), while lengths under 64
        // take a single byte.
        if (length >= (1u << 12)) out += static_cast<char>(0x80 | ((length >> 12) & 0x3F));
        if (length >= (1u << 6)) out += static_cast<char>(0x80 | ((length >> 6) & 0x3F));
        out += static_cast<char>(0x40 | (length & 0x3F));
        out += data;
    }
    return out;
}

std::optional<std::vector<GgepExtension>> Ggep::Decode(std::string_view in, size_t& used) {
    // Flag bits: the low four give the id length (zero fails), 0x10 must be clear, 0x20 means
    // deflated, 0x40 means COBS and 0x80 marks the last extension. COBS is undone before
    // inflating. On success, used holds the number of bytes the block took, so callers can
    // continue after it.
    if (in.empty() || static_cast<uint8_t>(in[0]) != kMagic) return std::nullopt;
    std::vector<GgepExtension> extensions;
    size_t at = 1;
    for (;;) {
        if (at >= in.size()) return std::nullopt;
        auto flags = static_cast<uint8_t>(in[at++]);
        size_t idLength = flags & 0x0F;
        if (idLength == 0 || (flags & 0x10) || at + idLength > in.size()) return std::nullopt;
        GgepExtension extension;
        extension.id = std::string(in.substr(at, idLength));
        at += idLength;
        size_t length = 0;
        for (int i = 0;; ++i) {
            // At most three length bytes are allowed, so lengths stay below 2^18. A non-final byte
            // must carry 0x80 and the final one 0x40.
            if (i == 3 || at >= in.size()) return std::nullopt;
            auto byte = static_cast<uint8_t>(in[at++]);
            length = (length << 6) | (byte & 0x3F);
            if (byte & 0x40) break;
            if (!(byte & 0x80)) return std::nullopt;
        }
        if (length > in.size() - at) return std::nullopt;
        std::string_view data = in.substr(at, length);
        at += length;
        std::optional<std::string> decoded = std::string(data);
        if (flags & 0x40) decoded = CobsDecode(*decoded);
        if (decoded && (flags & 0x20)) decoded = Inflate(*decoded, kMaxData);
        if (!decoded) return std::nullopt;
        extension.data = std::move(*decoded);
        extensions.push_back(std::move(extension));
        if (flags & 0x80) break;
    }
    used = at;
    return extensions;
}

Guid16 GnutellaMessage::NewGuid() {
    Guid16 guid{};
    RAND_bytes(guid.data(), static_cast<int>(guid.size()));
    guid[8] = 0xFF;
    guid[15] = 0x00;
    return guid;
}

// Header layout: 16 GUID bytes, then type, TTL and hops, then the payload length as four
// little-endian bytes, which Next reads back at offset 19.
std::string GnutellaMessage::Encode() const {
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    PutGuid(out, guid);
    out += static_cast<char>(type);
    out += static_cast<char>(ttl);
    out += static_cast<char>(hops);
    PutLe32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
    return out;
}

// Returns one message per call while the buffer holds a complete one. An oversized length marks
// the reframer failed for good, since nothing then shows where the next message would start.
// Consumed bytes are erased only when more input is needed or everything has been used, so a burst
// of small messages is not shifted after each one.
MessageReframer::Status MessageReframer::Next(GnutellaMessage& out) {
    if (failed_) return Status::Error;
    std::string_view rest(buffer_.data() + offset_, buffer_.size() - offset_);
    if (rest.size() < GnutellaMessage::kHeaderSize) {
        if (offset_ > 0) {
            buffer_.erase(0, offset_);
            offset_ = 0;
        }
        return Status::NeedMore;
    }
    uint32_t length = Le32(rest, 19);
    if (length > GnutellaMessage::kMaxPayload) {
        failed_ = true;
        return Status::Error;
    }
    if (rest.size() < GnutellaMessage::kHeaderSize + length) {
        buffer_.erase(0, offset_);
        offset_ = 0;
        return Status::NeedMore;
    }
    out.guid = GetGuid(rest, 0);
    out.type = static_cast<uint8_t>(rest[16]);
    out.ttl = static_cast<uint8_t>(rest[17]);
    out.hops = static_cast<uint8_t>(rest[18]);
    // The payload is copied before buffer_ may be cleared below, because rest points into buffer_.
    out.payload.assign(rest.substr(GnutellaMessage::kHeaderSize, length));
    offset_ += GnutellaMessage::kHeaderSize + length;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return Status::Ready;
}

std::string Pong::Encode() const {
    std::string out;
    PutLe16(out, port);
    PutAddress(out, address);
    PutLe32(out, files);
    PutLe32(out, kilobytes);
    return out;
}

std::optional<Pong> Pong::Decode(std::string_view payload) {
    // Fourteen bytes: port, address, file count and kilobytes; any further bytes are ignored.
    if (payload.size() < 14) return std::nullopt;
    return Pong{Le16(payload, 0), Address(payload, 2), Le32(payload, 6), Le32(payload, 10)};
}

std::string Query::Encode() const {
    std::string out;
    // The speed field is the one big-endian number of the protocol.
    out += static_cast<char>(speedFlags >> 8);
    out += static_cast<char>(speedFlags & 0xFF);
    out += text;
    out += '\0';
    // Extension items are the SHA-1 URN (or a bare "urn:" asking for URNs), then the XML, joined
    // by 0x1C. The area gets its closing NUL only when it holds an item. For example, with sha1
    // empty, wantsUrns set and xml "<a/>", the area is "urn:" 0x1C "<a/>" NUL.
    std::vector<std::string> items;
    if (!sha1.empty())
        items.push_back(std::string(kUrnSha1) + sha1);
    else if (wantsUrns)
        items.push_back("urn:");
    if (!xml.empty()) items.push_back(xml);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += '\x1C';
        out += items[i];
    }
    if (!items.empty()) out += '\0';
    return out;
}

std::optional<Query> Query::Decode(std::string_view payload) {
    // The payload needs two speed bytes and at least the NUL that closes the text. The extension
    // area runs to the next NUL or to the end.
    if (payload.size() < 3) return std::nullopt;
    Query query;
    query.speedFlags = static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                                             static_cast<uint8_t>(payload[1]));
    size_t nul = payload.find('\0', 2);
    if (nul == std::string_view::npos) return std::nullopt;
    query.text = std::string(payload.substr(2, nul - 2));
    // Starts false and is set only when an item asks for a URN or carries one.
    query.wantsUrns = false;
    std::string_view extensions = payload.substr(nul + 1);
    if (size_t end = extensions.find('\0'); end != std::string_view::npos)
        extensions = extensions.substr(0, end);
    // A GGEP block we cannot read only costs us its items, not the query.
    ReadExtensions(
        extensions,
        [&](std::string_view item) {
            if (item == "urn:" || item == "urn:sha1:" || item == "urn:sha1") {
                query.wantsUrns = true;
            } else if (std::string sha1 = Sha1FromUrn(item); !sha1.empty()) {
                query.sha1 = sha1;
                query.wantsUrns = true;
            } else if (!item.empty() && item.front() == '<' && item.size() <= MetaXml::kMaxXml) {
                query.xml = std::string(item);
            }
        },
        [](const std::vector<GgepExtension>&) {});
    return query;
}

// The record count is a single byte. Each record's extension area holds the SHA-1 URN and, after a
// 0x1C, the XML in a GGEP "<" extension. The trailer holds the vendor code padded or cut to four
// characters, an open-data size of 2, the two flag bytes and the servent GUID.
std::string QueryHit::Encode() const {
    std::string out;
    out += static_cast<char>(records.size());
    PutLe16(out, port);
    PutAddress(out, address);
    PutLe32(out, speed);
    for (const Record& record : records) {
        PutLe32(out, record.index);
        PutLe32(out, record.size);
        out += record.name;
        out += '\0';
        std::string area;
        if (!record.sha1.empty()) area = std::string(kUrnSha1) + record.sha1;
        if (!record.xml.empty()) {
            if (!area.empty()) area += '\x1C';
            area += Ggep::Encode({{"<", record.xml}});
        }
        out += area;
        out += '\0';
    }
    std::string code = vendor;
    code.resize(4, ' ');
    out += code;
    out += static_cast<char>(2);
    // Byte A: the push value and which of B's bits are meaningful; byte B: the reverse.
    out += static_cast<char>((firewalled ? 0x01 : 0) | 0x04);
    out += static_cast<char>(0x01 | (busy ? 0x04 : 0));
    PutGuid(out, servent);
    return out;
}

namespace {

// The trailer's document about all the records: each item goes to the record
// its "index" names (or, without one, to the record at its own position).
void GiveHitXml(QueryHit& hit, std::string_view block) {
    while (!block.empty() && block.back() == '\0') block.remove_suffix(1);
    std::optional<std::string> text;
    constexpr std::string_view kPlain = "{plaintext}", kDeflate = "{deflate}";
    // The text may start with "{plaintext}" or "{deflate}". Deflated text is limited to kMaxXml
    // and loses trailing NULs again after inflating; unmarked text is read as it is.
    if (block.substr(0, kPlain.size()) == kPlain) {
        text = std::string(block.substr(kPlain.size()));
    } else if (block.substr(0, kDeflate.size()) == kDeflate) {
        text = Inflate(block.substr(kDeflate.size()), MetaXml::kMaxXml);
        while (text && !text->empty() && text->back() == '\0') text->pop_back();
    } else {
        text = std::string(block);
    }
    std::optional<std::vector<MetaXml::Item>> items = text ? MetaXml::Parse(*text) : std::nullopt;
    if (!items) return;
    // An item whose position is out of range is dropped, and a record that already has XML keeps
    // it. So of two items for one record the first wins, and XML from a record's GGEP block wins
    // over the trailer's.
    for (size_t i = 0; i < items->size(); ++i) {
        // The item is copied so its index can be dropped before it becomes the record's one-item
        // document.
        MetaXml::Item item = (*items)[i];
        size_t position = item.index.value_or(static_cast<uint32_t>(i));
        if (position >= hit.records.size() || !hit.records[position].xml.empty()) continue;
        item.index.reset();
        hit.records[position].xml = MetaXml::Write({item});
    }
}

}  // namespace

std::optional<QueryHit> QueryHit::Decode(std::string_view payload) {
    // The payload needs eleven header bytes plus the 16-byte servent GUID at the very end. end
    // marks where that GUID starts, and no record or trailer field may reach it.
    if (payload.size() < 11 + 16) return std::nullopt;
    QueryHit hit;
    size_t count = static_cast<uint8_t>(payload[0]);
    hit.port = Le16(payload, 1);
    hit.address = Address(payload, 3);
    hit.speed = Le32(payload, 7);
    size_t end = payload.size() - 16;
    hit.servent = GetGuid(payload, end);
    size_t at = 11;
    for (size_t i = 0; i < count; ++i) {
        if (at + 8 > end) return std::nullopt;
        Record record;
        record.index = Le32(payload, at);
        record.size = Le32(payload, at + 4);
        at += 8;
        size_t nameEnd = payload.find('\0', at);
        if (nameEnd == std::string_view::npos || nameEnd >= end) return std::nullopt;
        record.name = std::string(payload.substr(at, nameEnd - at));
        at = nameEnd + 1;
        size_t extEnd = payload.find('\0', at);
        if (extEnd == std::string_view::npos || extEnd >= end) return std::nullopt;
        std::string_view extensions = payload.substr(at, extEnd - at);
        at = extEnd + 1;
        ReadExtensions(
            extensions,
            [&](std::string_view item) {
                // A text URN overwrites any earlier SHA-1, while the binary "H" form below only
                // fills one that is still empty.
                if (std::string sha1 = Sha1FromUrn(item); !sha1.empty()) record.sha1 = sha1;
            },
            [&](const std::vector<GgepExtension>& block) {
                for (const GgepExtension& extension : block) {
                    if (extension.id == "<" && extension.data.size() <= MetaXml::kMaxXml) {
                        record.xml = extension.data;
                    } else if (extension.id == "H" && extension.data.size() >= 21 &&
                               extension.data[0] == 0x01 && record.sha1.empty()) {
                        // "H" data whose first byte is 1 and which has at least 20 more bytes is
                        // read as a raw SHA-1, and those 20 bytes become Base32 text.
                        record.sha1 = EncodeBase32(std::span(
                            reinterpret_cast<const uint8_t*>(extension.data.data()) + 1, 20));
                    }
                }
            });
        hit.records.push_back(std::move(record));
    }
    // The trailer: vendor code, open-data size, flag bytes.
    if (at + 5 <= end) {
        // Without room for the vendor code and the size byte, the hit has no trailer, but the
        // records already read are kept.
        hit.vendor = std::string(payload.substr(at, 4));
        size_t openSize = static_cast<uint8_t>(payload[at + 4]);
        if (openSize >= 2 && at + 5 + openSize <= end) {
            uint8_t a = static_cast<uint8_t>(payload[at + 5]);
            uint8_t b = static_cast<uint8_t>(payload[at + 6]);
            // Each flag is taken only when the other byte marks it meaningful, as Encode writes
            // them; otherwise the default stays.
            if (b & 0x01) hit.firewalled = (a & 0x01) != 0;
            if (a & 0x04) hit.busy = (b & 0x04) != 0;
            if (openSize >= 4) {
                // With four or more open bytes, the third and fourth give the XML size. That XML
                // sits at the end of the private area, just before the servent GUID, and must fit
                // inside it.
                size_t privateStart = at + 5 + openSize;
                size_t xmlSize = Le16(payload, at + 7);
                if (xmlSize > 0 && xmlSize <= end - privateStart)
                    GiveHitXml(hit, payload.substr(end - xmlSize, xmlSize));
            }
        } else if (openSize == 1 && at + 6 <= end) {
            // A single open byte carries only the push flag.
            hit.firewalled = (static_cast<uint8_t>(payload[at + 5]) & 0x01) != 0;
        }
    } else {
        hit.vendor.clear();
    }
    return hit;
}

std::string Push::Encode() const {
    std::string out;
    PutGuid(out, servent);
    PutLe32(out, index);
    PutAddress(out, address);
    PutLe16(out, port);
    return out;
}

std::optional<Push> Push::Decode(std::string_view payload) {
    // 26 bytes: servent GUID, file index, address and port.
    if (payload.size() < 26) return std::nullopt;
    return Push{GetGuid(payload, 0), Le32(payload, 16), Address(payload, 20), Le16(payload, 24)};
}

std::string Bye::Encode() const {
    std::string out;
    PutLe16(out, code);
    out += reason;
    out += '\0';
    return out;
}

std::optional<Bye> Bye::Decode(std::string_view payload) {
    // The reason runs to the first NUL, or to the end if there is none.
    if (payload.size() < 2) return std::nullopt;
    Bye bye;
    bye.code = Le16(payload, 0);
    std::string_view reason = payload.substr(2);
    if (size_t nul = reason.find('\0'); nul != std::string_view::npos)
        reason = reason.substr(0, nul);
    bye.reason = std::string(reason);
    return bye;
}

std::string GuidHex(const Guid16& guid) {
    // The result is always 32 upper-case hex digits, and GuidFromHex reads either case back.
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : guid) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::optional<Guid16> GuidFromHex(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    Guid16 guid;
    for (size_t i = 0; i < 16; ++i) {
        int value = 0;
        for (size_t j = 0; j < 2; ++j) {
            char c = hex[2 * i + j];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        guid[i] = static_cast<uint8_t>(value);
    }
    return guid;
}

}  // namespace engine
