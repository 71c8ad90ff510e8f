/*
 * Talks to the web engine's remote debugging endpoint over plain loopback sockets, with
 * hand-written HTTP and WebSocket framing. Pages fetches the JSON target list with one HTTP
 * request. Call opens a fresh connection per request and upgrades it to a WebSocket on the page's
 * debugging path. It then sends one masked text frame carrying a command with id 1 and reads whole
 * messages until the answer with that id arrives. Evaluate and Screenshot are built on Call. A
 * Connection fixes one 20-second deadline for all its reads, and each failure along the way
 * becomes an empty result.
 */
#include "DevTools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <random>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(20);

// A loopback connection with a deadline for everything done on it.
class Connection {
  public:
    // The deadline is fixed at construction and bounds every later read on this connection, not
    // each read separately.
    explicit Connection(int port) : deadline_(Clock::now() + kTimeout) {
        socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed socket or connect leaves socket_ at -1, which Ok reports; callers check Ok
        // before using the connection.
        if (socket_ >= 0 &&
            connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(socket_);
            socket_ = -1;
        }
    }
    ~Connection() {
        if (socket_ >= 0) close(socket_);
    }
    bool Ok() const { return socket_ >= 0; }

    // Loops because send may accept only part of the bytes. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test.
    bool Send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(socket_, bytes.constData() + sent,
                                   static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }
    // Exactly `count` bytes, or false at the deadline or the end.
    bool Read(QByteArray& out, qsizetype count) {
        // Bytes beyond count stay in buffer_ for the next read, since a frame header and its
        // payload may arrive in one recv.
        while (buffer_.size() < count) {
            if (!Fill()) return false;
        }
        out = buffer_.left(count);
        buffer_.remove(0, count);
        return true;
    }
    // Up to and including `end`.
    bool ReadUntil(QByteArray& out, const QByteArray& end) {
        qsizetype at;
        while ((at = buffer_.indexOf(end)) < 0) {
            if (!Fill()) return false;
        }
        // With end "\r\n\r\n", out keeps the blank line, and any body bytes already received stay
        // buffered for the next read.
        out = buffer_.left(at + end.size());
        buffer_.remove(0, at + end.size());
        return true;
    }
    // Everything until the peer closes.
    QByteArray ReadAll() {
        // Stops at the peer's close, an error or the deadline, and returns whatever arrived by
        // then.
        while (Fill()) {
        }
        QByteArray all = buffer_;
        buffer_.clear();
        return all;
    }

  private:
    // Waits at most the time left before the deadline. Returns false on timeout, poll error, peer
    // close (recv returns 0) or recv error.
    bool Fill() {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{socket_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
        // Takes up to 64 KiB per recv; larger answers, such as screenshots, take several fills.
        char chunk[65536];
        const ssize_t n = recv(socket_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, n);
        return true;
    }

    int socket_ = -1;
    Clock::time_point deadline_;
    QByteArray buffer_;
};

// Builds one unfragmented text frame; the first byte sets the final bit and the text opcode. The
// length byte carries the mask bit, which a client must set. Lengths below 126 fit in 7 bits; up
// to 65535 they follow a 126 marker in 2 bytes, and beyond that they follow a 127 marker in 8
// bytes. For example, a 300-byte command gives the bytes 0xFE, 0x01, 0x2C.
QByteArray MaskedTextFrame(const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x81));
    const qsizetype size = payload.size();
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(size >> 8 & 0xFF));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char(uint64_t(size) >> shift & 0xFF));
    }
    // Draws four fresh mask bytes per frame. Each payload byte is XORed with mask[i % 4], so
    // payload byte 5 uses mask[1].
    std::random_device random;
    char mask[4];
    for (char& byte : mask) byte = static_cast<char>(random());
    frame.append(mask, 4);
    for (qsizetype i = 0; i < size; ++i) frame.append(payload[i] ^ mask[i % 4]);
    return frame;
}

// One whole message (continuation frames joined; control frames skipped).
bool ReadMessage(Connection& connection, QByteArray& message) {
    message.clear();
    for (;;) {
        QByteArray header;
        if (!connection.Read(header, 2)) return false;
        // Server frames carry no mask key, so the payload follows the length directly; & 0x7F
        // drops the mask bit from the length byte.
        const bool final = header[0] & 0x80;
        const int opcode = header[0] & 0x0F;
        uint64_t size = header[1] & 0x7F;
        QByteArray extended;
        if (size == 126) {
            if (!connection.Read(extended, 2)) return false;
            // 126 means a 16-bit big-endian length follows: the bytes 0x01 0x2C give 300.
            size = uint8_t(extended[0]) << 8 | uint8_t(extended[1]);
        } else if (size == 127) {
            if (!connection.Read(extended, 8)) return false;
            size = 0;
            // 127 means a 64-bit big-endian length, built up a byte at a time.
            for (char byte : extended) size = size << 8 | uint8_t(byte);
        }
        QByteArray payload;
        if (!connection.Read(payload, static_cast<qsizetype>(size))) return false;
        // Control frames are read through and dropped, so a ping between fragments does not break
        // the message. Text and continuation payloads are appended until a frame has the final
        // bit.
        if (opcode >= 0x8) continue;  // ping, pong, close: not a message
        message.append(payload);
        if (final) return true;
    }
}

}  // namespace

std::vector<DevTools::Page> DevTools::Pages() const {
    std::vector<Page> pages;
    Connection connection(port_);
    if (!connection.Ok() ||
        !connection.Send("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
        return pages;
    QByteArray head, body;
    if (!connection.ReadUntil(head, "\r\n\r\n")) return pages;
    // Header names are matched case-insensitively on a lowered copy, whose offsets equal the
    // original's. The 15 below is the length of "content-length:".
    const qsizetype length = head.toLower().indexOf("content-length:");
    if (length >= 0) {
        const qsizetype end = head.indexOf("\r\n", length);
        const qsizetype size = head.mid(length + 15, end - length - 15).trimmed().toLongLong();
        if (!connection.Read(body, size)) return pages;
    } else {
        body = connection.ReadAll();
    }
    for (const QJsonValue& entry : QJsonDocument::fromJson(body).array()) {
        const QJsonObject target = entry.toObject();
        if (target["type"].toString() != "page") continue;
        QString socketUrl = target["webSocketDebuggerUrl"].toString();
        const qsizetype path = socketUrl.indexOf('/', QStringLiteral("ws://").size());
        if (path < 0) continue;
        pages.push_back({target["url"].toString().toStdString(),
                         target["title"].toString().toStdString(),
                         socketUrl.mid(path).toStdString()});
    }
    return pages;
}

// Matches on the suffix of the whole address, so a query string or fragment after the file name
// prevents a match.
std::vector<DevTools::Page> DevTools::PagesOf(const std::string& file) const {
    std::vector<Page> found;
    for (const Page& page : Pages())
        if (page.url.size() >= file.size() &&
            page.url.compare(page.url.size() - file.size(), file.size(), file) == 0)
            found.push_back(page);
    return found;
}

// Each call opens its own connection and does its own handshake, and only the 101 status line is
// checked. One connection carries one call, so the request id is 1, and any message without that
// id is an event and is skipped. An error reply gives nothing; otherwise the result member is
// returned.
std::optional<QJsonValue> DevTools::Call(const Page& page, const char* method,
                                         const QJsonValue& params) const {
    Connection connection(port_);
    if (!connection.Ok()) return std::nullopt;
    const QByteArray request = "GET " + QByteArray::fromStdString(page.webSocket) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: "
                               "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    QByteArray handshake;
    if (!connection.Send(request) || !connection.ReadUntil(handshake, "\r\n\r\n") ||
        !handshake.startsWith("HTTP/1.1 101"))
        return std::nullopt;
    const QJsonObject call{{"id", 1}, {"method", method}, {"params", params}};
    if (!connection.Send(MaskedTextFrame(QJsonDocument(call).toJson(QJsonDocument::Compact))))
        return std::nullopt;
    QByteArray message;
    while (ReadMessage(connection, message)) {
        const QJsonObject answer = QJsonDocument::fromJson(message).object();
        if (answer["id"].toInt() != 1) continue;  // an event
        if (answer.contains("error")) return std::nullopt;
        return answer["result"];
    }
    return std::nullopt;
}

// returnByValue asks for the value as JSON rather than an object handle, and awaitPromise resolves
// a promise before the answer. A thrown exception comes back as exceptionDetails and becomes
// nothing. An undefined result has no value member and gives an undefined QJsonValue.
std::optional<QJsonValue> DevTools::Evaluate(const Page& page,
                                             const std::string& expression) const {
    const std::optional<QJsonValue> result =
        Call(page, "Runtime.evaluate",
             QJsonObject{{"expression", QString::fromStdString(expression)},
                         {"returnByValue", true},
                         {"awaitPromise", true}});
    if (!result) return std::nullopt;
    const QJsonObject object = result->toObject();
    if (object.contains("exceptionDetails")) return std::nullopt;
    return object["result"].toObject()["value"];
}

// The image comes back base64-encoded in data; a missing field decodes to an empty array rather
// than nothing.
std::optional<QByteArray> DevTools::Screenshot(const Page& page) const {
    const std::optional<QJsonValue> result =
        Call(page, "Page.captureScreenshot", QJsonObject{{"format", "png"}});
    if (!result) return std::nullopt;
    return QByteArray::fromBase64(result->toObject()["data"].toString().toLatin1());
}

// Binds port 0 so the kernel picks an unused loopback port, reads the port back, then closes the
// socket so the program can take it. Returns 0 when any step fails.
int DevTools::FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0) close(probe);
    return port;
}

}  // namespace e2e
