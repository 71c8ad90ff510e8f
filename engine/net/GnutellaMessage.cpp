#include "engine/net/GnutellaMessage.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstring>

#include "engine/share/HashText.h"

namespace engine {

namespace {

void PutLe16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void PutLe32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Addresses travel in dotted order, which is how network byte order sits in memory.
void PutAddress(std::string& out, uint32_t address) {
    char bytes[4];
    std::memcpy(bytes, &address, 4);
    out.append(bytes, 4);
}
uint16_t Le16(std::string_view in, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) |
                                 (static_cast<uint8_t>(in[at + 1]) << 8));
}
uint32_t Le32(std::string_view in, size_t at) {
    uint32_t value = 0;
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
    if (item.size() < kUrnSha1.size()) return {};
    for (size_t i = 0; i < kUrnSha1.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(item[i])) != kUrnSha1[i]) return {};
    return NormalizeSha1Base32(item.substr(kUrnSha1.size()));
}

}  // namespace

Guid16 GnutellaMessage::NewGuid() {
    Guid16 guid{};
    RAND_bytes(guid.data(), static_cast<int>(guid.size()));
    guid[8] = 0xFF;
    guid[15] = 0x00;
    return guid;
}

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
    if (payload.size() < 3) return std::nullopt;
    Query query;
    query.speedFlags = static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                                             static_cast<uint8_t>(payload[1]));
    size_t nul = payload.find('\0', 2);
    if (nul == std::string_view::npos) return std::nullopt;
    query.text = std::string(payload.substr(2, nul - 2));
    query.wantsUrns = false;
    std::string_view extensions = payload.substr(nul + 1);
    if (size_t end = extensions.find('\0'); end != std::string_view::npos)
        extensions = extensions.substr(0, end);
    while (!extensions.empty()) {
        size_t separator = extensions.find('\x1C');
        std::string_view item = extensions.substr(0, separator);
        if (item == "urn:" || item == "urn:sha1:" || item == "urn:sha1") {
            query.wantsUrns = true;
        } else if (std::string sha1 = Sha1FromUrn(item); !sha1.empty()) {
            query.sha1 = sha1;
            query.wantsUrns = true;
        } else if (!item.empty() && item.front() == '<') {
            query.xml = std::string(item);
        }
        if (separator == std::string_view::npos) break;
        extensions.remove_prefix(separator + 1);
    }
    return query;
}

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
        if (!record.sha1.empty()) out += std::string(kUrnSha1) + record.sha1;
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

std::optional<QueryHit> QueryHit::Decode(std::string_view payload) {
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
        while (!extensions.empty()) {
            size_t separator = extensions.find('\x1C');
            if (std::string sha1 = Sha1FromUrn(extensions.substr(0, separator)); !sha1.empty())
                record.sha1 = sha1;
            if (separator == std::string_view::npos) break;
            extensions.remove_prefix(separator + 1);
        }
        hit.records.push_back(std::move(record));
    }
    // The trailer: vendor code, open-data size, flag bytes.
    if (at + 5 <= end) {
        hit.vendor = std::string(payload.substr(at, 4));
        size_t openSize = static_cast<uint8_t>(payload[at + 4]);
        if (openSize >= 2 && at + 5 + openSize <= end) {
            uint8_t a = static_cast<uint8_t>(payload[at + 5]);
            uint8_t b = static_cast<uint8_t>(payload[at + 6]);
            if (b & 0x01) hit.firewalled = (a & 0x01) != 0;
            if (a & 0x04) hit.busy = (b & 0x04) != 0;
        } else if (openSize == 1 && at + 6 <= end) {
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
