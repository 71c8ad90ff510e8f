/*
 * Blocking socket helpers for the transfer threads: a timed IPv4 connect, a send loop, and a read
 * loop for a header block. Once SetTimeouts has set the timeouts, a stalled recv or send fails,
 * and SendAll and ReadHead report that as false, the same as a closed connection.
 */
#include "engine/transfer/SocketIo.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace engine {

void SetTimeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int ConnectTo(uint32_t address, uint16_t port, int timeoutSeconds) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetTimeouts(fd, timeoutSeconds);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE;
        // after a short send the loop carries on with the rest.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ReadHead(int fd, std::string& input, size_t maxHead, HeaderBlock& head) {
    char buffer[4096];
    while (true) {
        size_t used = 0;
        HeaderBlock::Status status = HeaderBlock::Parse(input, maxHead, head, used);
        if (status == HeaderBlock::Status::Error) return false;
        if (status == HeaderBlock::Status::Done) {
            // Bytes after the head, such as the start of a body, stay in input for the caller.
            input.erase(0, used);
            return true;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        input.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace engine
