#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/net/HeaderBlock.h"

namespace engine {

// Blocking socket calls shared by the transfer threads (each transfer runs on
// a thread of its own; a shutdown of the socket from another thread ends any
// call waiting on it).

// A TCP connection to the IPv4 address (network byte order) with send and
// receive timeouts; -1 when it cannot be made.
int ConnectTo(uint32_t address, uint16_t port, int timeoutSeconds);
// Send and receive timeouts on a socket someone else made.
void SetTimeouts(int fd, int seconds);
// Every byte, or false when the connection ended.
bool SendAll(int fd, std::string_view bytes);
// Reads into `input` until it holds a whole header block (at most maxHead
// bytes), which is parsed into `head` and removed from `input`. False when
// the connection ended first or the block is malformed or too long.
bool ReadHead(int fd, std::string& input, size_t maxHead, HeaderBlock& head);

}  // namespace engine
