#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// DDE: named services that other programs of the same user reach with a
// topic and then send execute transactions to. A service is a Unix socket in
// a folder only the user can enter (UserRuntimeFolder()/korvana-dde, mode
// 0700, sockets 0600), and both ends check that the peer runs as the same
// user. Service names compare without regard to ASCII letter case, as DDE
// names always did.
//
// Wire format, one frame per message: a 32-bit little-endian length, then
// that many bytes: a kind byte and its payload. A client sends "connect"
// (protocol version byte + topic) and then any number of "execute" frames
// (the command bytes); the server answers each with a frame of its own.
// Frames above 1 MiB end the conversation.
//
// The server's callback runs on the user-interface thread (through
// PostToUi), one transaction at a time; the socket work runs on a thread of
// the instance, so a slow callback never stops the sockets and the UI thread
// never waits for a socket.

namespace platform {

// Execute answer: the server processed the command ("acknowledged").
inline constexpr uint32_t DDE_FACK = 0x8000;

// The user's private runtime folder: $XDG_RUNTIME_DIR, else
// /tmp/korvana-runtime-<uid>, created with mode 0700 and refused when it is
// not a real folder owned by the user. Empty on failure (with the reason in
// *error when given).
std::filesystem::path UserRuntimeFolder(std::string* error = nullptr);

// The socket of a service name; empty when the name cannot be a service
// (empty or too long for a socket address) or there is no private folder.
// Creates the sockets folder when create is set.
std::filesystem::path DdeServiceSocket(std::string_view service, bool create = false,
                                       std::string* error = nullptr);

enum class DdeTransactionType { Connect, Execute };

struct DdeTransaction {
    DdeTransactionType type;
    // The service as registered, and the conversation's topic.
    std::string service;
    std::string topic;
    // Execute: the command bytes exactly as sent (zero bytes included).
    std::string data;
};

// Connect: non-zero accepts the conversation. Execute: DDE_FACK when the
// command was processed, else 0.
using DdeCallback = std::function<uint32_t(const DdeTransaction& transaction)>;

// The server side: one per process, created at start-up and destroyed at
// exit (destruction unregisters every service and ends all conversations;
// callbacks still waiting to run are dropped).
class DdeInstance {
  public:
    // Null when the instance's socket thread cannot be started.
    static std::unique_ptr<DdeInstance> Initialize(DdeCallback callback);
    ~DdeInstance();
    DdeInstance(const DdeInstance&) = delete;
    DdeInstance& operator=(const DdeInstance&) = delete;

    // Makes the service reachable. False (with the reason in *error) when
    // another live server holds the name or the socket cannot be made.
    bool RegisterService(std::string_view service, std::string* error = nullptr);
    // New conversations can no longer reach the service; running ones go on.
    bool UnregisterService(std::string_view service);

  private:
    struct State;
    DdeInstance() = default;
    std::shared_ptr<State> state_;
};

enum class DdeStatus {
    Ok,
    NoServer,  // nothing serves that name
    Refused,   // the server refused the topic
    NoAnswer,  // no answer in time, or the server ended the conversation
    Failed,    // the socket could not be used, or the peer is another user
};

const char* DdeStatusText(DdeStatus status);

// The client side of one conversation. Blocking, with timeouts; any thread.
class DdeConversation {
  public:
    ~DdeConversation();
    DdeConversation(const DdeConversation&) = delete;
    DdeConversation& operator=(const DdeConversation&) = delete;

    // Connects to a service with a topic; out is set when the status is Ok.
    static DdeStatus Connect(std::string_view service, std::string_view topic,
                             std::chrono::milliseconds timeout,
                             std::unique_ptr<DdeConversation>& out);

    // Sends an execute transaction; answer is the server's (DDE_FACK or 0)
    // when the status is Ok.
    DdeStatus Execute(std::string_view command, std::chrono::milliseconds timeout,
                      uint32_t& answer);

  private:
    explicit DdeConversation(int socket) : socket_(socket) {}
    int socket_;
};

}  // namespace platform
