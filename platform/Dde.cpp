/*
 * Carries DDE-style service/topic conversations over Unix stream sockets in a per-user runtime
 * folder. A DdeInstance owns a State whose socket thread polls an eventfd, the listening sockets
 * and the conversations. RegisterService and UnregisterService hand listeners to that thread
 * through mutex-guarded queues and wake it. Each complete frame becomes a transaction posted to
 * the UI thread; the callback's result returns through Answer and is sent by Deliver.
 * DdeConversation is the blocking client: Connect sends the topic, and Execute sends a command and
 * waits for a 32-bit answer, each within a deadline.
 */
#include "platform/Dde.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/automation/UiPoster.h"

namespace platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Sent as the first byte of a connect payload; the server closes a conversation whose version
// differs.
constexpr uint8_t kProtocolVersion = 1;
// Links are a few hundred bytes; this only keeps a broken peer from making us
// hold arbitrary amounts of memory.
constexpr size_t kMaxFrame = size_t{1} << 20;
// Accept closes connections beyond this number of open conversations.
constexpr size_t kMaxConversations = 64;

// Each answer kind is its request kind with the high bit set.
enum FrameKind : uint8_t {
    kConnect = 1,
    kExecute = 2,
    kConnectAnswer = 0x81,
    kExecuteAnswer = 0x82,
};

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string SystemError(const std::string& what, const fs::path& path, int code) {
    return what + " " + path.string() + ": " + std::strerror(code);
}

// A folder that only this user can enter: created 0700 when missing; an
// existing one must be a real folder (not a link) owned by the user, and
// loses any group or other rights it has.
bool EnsurePrivateFolder(const fs::path& dir, bool create, std::string* error) {
    // EEXIST falls through to the checks below. With create false, the folder must already exist
    // or lstat fails.
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, SystemError("cannot create", dir, errno));
        return false;
    }
    struct stat info {};
    // lstat, unlike stat, does not follow a symbolic link, so a link fails the S_ISDIR test below.
    if (lstat(dir.c_str(), &info) != 0) {
        SetError(error, SystemError("cannot read", dir, errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        SetError(error, dir.string() + " is not a folder of this user");
        return false;
    }
    // chmod runs only when some group or other bit is set.
    if ((info.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
        SetError(error, SystemError("cannot make private", dir, errno));
        return false;
    }
    return true;
}

// DDE names ignore letter case; everything but letters, digits, "-" and "_"
// is written as %XX so that no name can step out of the folder or collide
// with a lock file ("<name>.lock").
std::string ServiceFileName(std::string_view service) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : service) {
        // For example, "WinWord" becomes "winword" and "a.b" becomes "a%2Eb". Because "." and "/"
        // are always encoded, no result can be "..", contain a slash or end in ".lock".
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            name += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            name += static_cast<char>(c - 'A' + 'a');
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    return name;
}

bool SocketAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must hold the path plus its terminating NUL.
    if (text.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Layout: a 4-byte little-endian length that counts the kind byte and the payload, then the kind,
// then the payload. For example, kind 2 with "ab" gives 03 00 00 00 02 'a' 'b'.
std::string Frame(uint8_t kind, std::string_view payload) {
    const auto length = static_cast<uint32_t>(payload.size() + 1);
    std::string frame;
    frame.reserve(5 + payload.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame += static_cast<char>((length >> shift) & 0xFF);
    frame += static_cast<char>(kind);
    frame += payload;
    return frame;
}

std::string Number32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

uint32_t ReadNumber32(std::string_view bytes) {
    uint32_t value = 0;
    // Little-endian: byte 3 is the most significant. The caller must supply at least four bytes.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

enum class Parsed { Incomplete, Complete, Bad };

// Takes one frame off the front of buffer.
Parsed TakeFrame(std::string& buffer, uint8_t& kind, std::string& payload) {
    if (buffer.size() < 4) return Parsed::Incomplete;
    const uint32_t length = ReadNumber32(buffer);
    // A zero length cannot hold the kind byte. An oversized length is rejected at once rather than
    // waited for.
    if (length == 0 || length > kMaxFrame) return Parsed::Bad;
    // The subtraction cannot underflow because the size was checked above.
    if (buffer.size() - 4 < length) return Parsed::Incomplete;
    kind = static_cast<uint8_t>(buffer[4]);
    payload.assign(buffer, 5, length - 1);
    // Bytes after this frame stay in the buffer for the next call.
    buffer.erase(0, 4 + length);
    return Parsed::Complete;
}

bool SamePeerUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED reports the credentials of the process at the other end; only the same effective
    // user is accepted.
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Rounding up keeps a fraction of a millisecond from becoming a zero timeout. The clamp keeps
    // the value inside int, and a passed deadline gives 0, so poll returns at once.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Blocking helpers of the client, bounded by a deadline.
bool SendAll(int socket, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        pollfd entry{socket, POLLOUT, 0};
        // A timeout (0) or a poll error both end the send as failed.
        if (poll(&entry, 1, RemainingMs(deadline)) <= 0) return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool ReceiveFrame(int socket, Clock::time_point deadline, uint8_t& kind, std::string& payload) {
    // The buffer is local, so any bytes after the first complete frame are discarded on return.
    std::string buffer;
    char chunk[512];
    for (;;) {
        switch (TakeFrame(buffer, kind, payload)) {
            case Parsed::Complete:
                return true;
            case Parsed::Bad:
                return false;
            case Parsed::Incomplete:
                break;
        }
        pollfd entry{socket, POLLIN, 0};
        if (poll(&entry, 1, RemainingMs(deadline)) <= 0) return false;
        const ssize_t got = recv(socket, chunk, sizeof(chunk), MSG_DONTWAIT);
        // Zero means the server closed the connection before a whole frame arrived.
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

fs::path UserRuntimeFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is taken. Otherwise a per-uid folder under /tmp is created
    // or made private.
    if (runtime && runtime[0] == '/') return runtime;
    fs::path dir = "/tmp/korvana-runtime-" + std::to_string(geteuid());
    if (!EnsurePrivateFolder(dir, true, error)) return {};
    return dir;
}

fs::path DdeServiceSocket(std::string_view service, bool create, std::string* error) {
    if (service.empty()) {
        SetError(error, "a DDE service needs a name");
        return {};
    }
    const fs::path runtime = UserRuntimeFolder(error);
    if (runtime.empty()) return {};
    const fs::path folder = runtime / "korvana-dde";
    std::error_code ignored;
    // With create false, an absent folder is not checked and the path is still returned, so
    // connect fails with ENOENT and the client reports NoServer. symlink_status makes a link at
    // this spot count as existing, and EnsurePrivateFolder then rejects it.
    if (create || fs::exists(fs::symlink_status(folder, ignored))) {
        if (!EnsurePrivateFolder(folder, create, error)) return {};
    }
    fs::path path = folder / ServiceFileName(service);
    sockaddr_un address;
    // The length is checked here, so later SocketAddress calls on this path succeed.
    if (!SocketAddress(path, address)) {
        SetError(error, "the DDE service name \"" + std::string(service) + "\" is too long");
        return {};
    }
    return path;
}

// ---------------------------------------------------------------------------
// Server

struct DdeInstance::State : std::enable_shared_from_this<DdeInstance::State> {
    // The id matches Registration::listener and identifies the socket in the removed queue.
    struct Listener {
        uint64_t id;
        int socket;
        std::string service;
    };
    // The lock descriptor stays open, holding the flock, for as long as the registration exists.
    struct Registration {
        uint64_t listener;
        int lock;
        fs::path path;
    };
    struct Conversation {
        int socket = -1;
        std::string service;
        std::string topic;
        // A second connect frame on the same conversation closes it.
        bool connected = false;  // a connect frame was seen
        // Set from a non-zero callback answer to Connect; only then are execute frames accepted.
        bool accepted = false;
        bool waiting = false;  // a transaction is with the callback
        // Tells Deliver which answer frame the outstanding transaction needs.
        DdeTransactionType pending = DdeTransactionType::Connect;
        // Received bytes not yet taken as frames.
        std::string input;
    };

    ~State() {
        if (wake >= 0) close(wake);
    }

    // Adds one to the eventfd counter, which wakes poll in Run. Several wakes before Run reads the
    // counter collapse into one read.
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(wake, &one, sizeof(one));
    }

    // Called by the posted callback work on the UI thread.
    void Answer(uint64_t conversation, uint32_t answer) {
        std::lock_guard lock(mutex);
        if (stopping) return;
        answers.emplace_back(conversation, answer);
        Wake();
    }

    void Run();
    void Accept(const Listener& listener);
    void Read(uint64_t id);
    void Process(uint64_t id);
    void Deliver(uint64_t id, uint32_t answer);
    void Close(uint64_t id);
    void Send(uint64_t id, const std::string& frame);

    DdeCallback callback;
    int wake = -1;
    std::thread thread;

    // Shared with the socket thread.
    std::mutex mutex;
    // Set by the destructor; Run leaves its loop, and posted work that has not yet run does
    // nothing.
    bool stopping = false;
    // Filled by other threads and swapped out whole by Run under the mutex.
    std::vector<Listener> added;
    std::vector<uint64_t> removed;
    std::deque<std::pair<uint64_t, uint32_t>> answers;

    // Owned by the registering (UI) thread.
    std::mutex registrationMutex;
    // Keyed by ServiceFileName, so names that differ only in letter case share one entry.
    std::map<std::string, Registration> registrations;
    uint64_t nextListener = 1;

    // Owned by the socket thread.
    std::vector<Listener> listeners;
    std::map<uint64_t, Conversation> conversations;
    // Ids are never reused, so an answer for a closed conversation finds nothing in Deliver.
    uint64_t nextConversation = 1;
};

std::unique_ptr<DdeInstance> DdeInstance::Initialize(DdeCallback callback) {
    // A shared_ptr lets posted UI work hold a weak_ptr. The thread gets a raw pointer, and the
    // destructor joins it while state_ still holds the State.
    auto state = std::make_shared<State>();
    state->callback = std::move(callback);
    state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without an eventfd the thread could never be woken, so no instance is made.
    if (state->wake < 0) return nullptr;
    try {
        state->thread = std::thread([raw = state.get()] { raw->Run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_ptr<DdeInstance> instance(new DdeInstance);
    instance->state_ = std::move(state);
    return instance;
}

DdeInstance::~DdeInstance() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->Wake();
    }
    state_->thread.join();
    // After the join, the remaining socket files are unlinked and their locks released; Run has
    // already closed the listening sockets.
    std::lock_guard lock(state_->registrationMutex);
    for (auto& [name, registration] : state_->registrations) {
        unlink(registration.path.c_str());
        close(registration.lock);
    }
    state_->registrations.clear();
}

bool DdeInstance::RegisterService(std::string_view service, std::string* error) {
    const fs::path path = DdeServiceSocket(service, true, error);
    if (path.empty()) return false;
    const std::string key = ServiceFileName(service);
    std::lock_guard registrationLock(state_->registrationMutex);
    // Registering a name this instance already serves succeeds without changes.
    if (state_->registrations.count(key)) return true;

    // The lock lives as long as the registration (and no longer than the
    // process), so a socket file left by a crashed server is recognised as
    // stale and two servers can never both think they own the name.
    const fs::path lockPath = path.string() + ".lock";
    // O_NOFOLLOW makes open fail when the lock path is a symbolic link.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        SetError(error, SystemError("cannot open", lockPath, errno));
        return false;
    }
    // LOCK_NB fails at once when another process holds the lock, instead of waiting.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        SetError(error, "the DDE service \"" + std::string(service) +
                            "\" is already served by another program");
        close(lock);
        return false;
    }
    // With the lock held, any socket file still present belongs to no live server and is removed
    // so bind can succeed.
    unlink(path.c_str());
    sockaddr_un address;
    SocketAddress(path, address);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(listener, 16) != 0) {
        SetError(error, SystemError("cannot serve", path, errno));
        if (listener >= 0) close(listener);
        unlink(path.c_str());
        close(lock);
        return false;
    }
    const uint64_t id = state_->nextListener++;
    {
        std::lock_guard lockState(state_->mutex);
        // The listening socket passes to the socket thread through added; from here that thread
        // closes it.
        state_->added.push_back({id, listener, std::string(service)});
        state_->Wake();
    }
    state_->registrations[key] = {id, lock, path};
    return true;
}

bool DdeInstance::UnregisterService(std::string_view service) {
    std::lock_guard registrationLock(state_->registrationMutex);
    const auto found = state_->registrations.find(ServiceFileName(service));
    if (found == state_->registrations.end()) return false;
    // Unlink before unlocking: a server that takes the name next must never
    // lose its fresh socket to our clean-up.
    unlink(found->second.path.c_str());
    close(found->second.lock);
    {
        std::lock_guard lock(state_->mutex);
        // Run closes this listener's socket when it takes the id from removed.
        state_->removed.push_back(found->second.listener);
        state_->Wake();
    }
    state_->registrations.erase(found);
    return true;
}

void DdeInstance::State::Run() {
    std::vector<pollfd> entries;
    std::vector<uint64_t> owners;  // conversation id per entry after the listeners
    for (;;) {
        // Rebuilt each pass: the eventfd at 0, the listeners at 1..n, then each conversation not
        // waiting for an answer, with owners giving its id.
        entries.assign(1, pollfd{wake, POLLIN, 0});
        for (const Listener& listener : listeners) entries.push_back({listener.socket, POLLIN, 0});
        owners.clear();
        for (const auto& [id, conversation] : conversations) {
            // A conversation waiting for its answer is not read, so its
            // transactions reach the callback one at a time and in order.
            if (conversation.waiting) continue;
            entries.push_back({conversation.socket, POLLIN, 0});
            owners.push_back(id);
        }
        // The infinite timeout means only a wake or socket activity ends the wait. Any poll error
        // other than EINTR ends the thread.
        if (poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }

        if (entries[0].revents) {
            uint64_t count = 0;
            // Reading the eventfd resets its counter to zero.
            [[maybe_unused]] ssize_t ignored = read(wake, &count, sizeof(count));
            std::vector<Listener> newListeners;
            std::vector<uint64_t> gone;
            std::deque<std::pair<uint64_t, uint32_t>> ready;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                newListeners.swap(added);
                gone.swap(removed);
                ready.swap(answers);
            }
            for (Listener& listener : newListeners) listeners.push_back(std::move(listener));
            for (uint64_t id : gone) {
                std::erase_if(listeners, [&](const Listener& listener) {
                    if (listener.id != id) return false;
                    close(listener.socket);
                    return true;
                });
            }
            // Answers are delivered on this thread, so only this thread ever touches
            // conversations.
            for (const auto& [id, answer] : ready) Deliver(id, answer);
            continue;  // the listener list may have changed under the entries
        }
        // For example, 5 entries with 2 conversations give 5 − 1 − 2 = 2 listeners.
        const size_t listenerCount = entries.size() - 1 - owners.size();
        for (size_t i = 0; i < listenerCount; ++i)
            if (entries[1 + i].revents) Accept(listeners[i]);
        for (size_t i = 0; i < owners.size(); ++i)
            if (entries[1 + listenerCount + i].revents) Read(owners[i]);
    }
    // Reached on stop or on a poll error; every socket this thread owns is closed.
    for (const Listener& listener : listeners) close(listener.socket);
    for (const auto& [id, conversation] : conversations) close(conversation.socket);
    listeners.clear();
    conversations.clear();
}

void DdeInstance::State::Accept(const Listener& listener) {
    for (;;) {
        // Loops until accept fails; on a non-blocking listener that happens once no pending
        // connection is left.
        const int socket = accept4(listener.socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) return;
        // The folder is private already; the peer check also covers a
        // socket handed to another user's process.
        if (!SamePeerUser(socket) || conversations.size() >= kMaxConversations) {
            close(socket);
            continue;
        }
        // A new conversation is first polled on the next pass of Run.
        Conversation conversation;
        conversation.socket = socket;
        conversation.service = listener.service;
        conversations.emplace(nextConversation++, std::move(conversation));
    }
}

void DdeInstance::State::Read(uint64_t id) {
    Conversation& conversation = conversations.at(id);
    char chunk[4096];
    for (;;) {
        // Reads until the socket has nothing more, so poll's level trigger does not repeat for
        // data already buffered.
        const ssize_t got = recv(conversation.socket, chunk, sizeof(chunk), 0);
        if (got > 0) {
            conversation.input.append(chunk, static_cast<size_t>(got));
            // Never buffer more than one frame's worth ahead.
            if (conversation.input.size() > kMaxFrame + 8) break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Close(id);  // end of stream or error
        return;
    }
    // Runs even after a partial frame; Process returns when no whole frame is buffered yet.
    Process(id);
}

// Hands the next complete frame of a conversation to the callback.
void DdeInstance::State::Process(uint64_t id) {
    Conversation& conversation = conversations.at(id);
    // At most one transaction per conversation is outstanding.
    if (conversation.waiting) return;
    uint8_t kind = 0;
    std::string payload;
    const Parsed parsed = TakeFrame(conversation.input, kind, payload);
    if (parsed == Parsed::Incomplete) return;
    DdeTransaction transaction{DdeTransactionType::Connect, conversation.service, {}, {}};
    if (parsed == Parsed::Bad) {
        Close(id);
        return;
    }
    // Valid only as the first connect and with a matching version. For example, payload
    // "\x01system" gives the topic "system".
    if (kind == kConnect && !conversation.connected && !payload.empty() &&
        static_cast<uint8_t>(payload[0]) == kProtocolVersion) {
        conversation.connected = true;
        conversation.topic = payload.substr(1);
        transaction.type = DdeTransactionType::Connect;
    } else if (kind == kExecute && conversation.accepted) {
        transaction.type = DdeTransactionType::Execute;
        transaction.data = std::move(payload);
    } else {
        Close(id);
        return;
    }
    transaction.topic = conversation.topic;
    conversation.waiting = true;
    conversation.pending = transaction.type;
    // The weak_ptr keeps the work from touching a freed State. A missing callback answers 0, which
    // refuses a connect.
    PostToUi([weak = weak_from_this(), id, transaction = std::move(transaction)] {
        const auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping) return;
        }
        state->Answer(id, state->callback ? state->callback(transaction) : 0);
    });
}

void DdeInstance::State::Deliver(uint64_t id, uint32_t answer) {
    const auto found = conversations.find(id);
    if (found == conversations.end()) return;  // the client left meanwhile
    Conversation& conversation = found->second;
    conversation.waiting = false;
    // A refused conversation gets its refusal frame before it is closed.
    if (conversation.pending == DdeTransactionType::Connect) {
        conversation.accepted = answer != 0;
        Send(id, Frame(kConnectAnswer, std::string(1, conversation.accepted ? 1 : 0)));
        if (!conversation.accepted) Close(id);
    } else {
        // The answer goes out as four little-endian bytes.
        Send(id, Frame(kExecuteAnswer, Number32(answer)));
    }
    // Frames that arrived before this answer may already sit in input, so the next one is
    // processed now instead of waiting for more data.
    if (conversations.count(id)) Process(id);
}

void DdeInstance::State::Send(uint64_t id, const std::string& frame) {
    Conversation& conversation = conversations.at(id);
    // Answers are a few bytes and one is outstanding at a time, so the
    // socket buffer always has room; a peer that makes it fail is dropped.
    const ssize_t sent =
        send(conversation.socket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A partial send counts as failure; after Close, no reference to the conversation may be used.
    if (sent != static_cast<ssize_t>(frame.size())) Close(id);
}

void DdeInstance::State::Close(uint64_t id) {
    const auto found = conversations.find(id);
    if (found == conversations.end()) return;
    // Callers must not use a Conversation reference after this call.
    close(found->second.socket);
    conversations.erase(found);
}

// ---------------------------------------------------------------------------
// Client

const char* DdeStatusText(DdeStatus status) {
    switch (status) {
        case DdeStatus::Ok:
            return "done";
        case DdeStatus::NoServer:
            return "no program serves this name";
        case DdeStatus::Refused:
            return "the program refused the topic";
        case DdeStatus::NoAnswer:
            return "the program did not answer";
        case DdeStatus::Failed:
            return "the connection failed";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

DdeConversation::~DdeConversation() {
    if (socket_ >= 0) close(socket_);
}

DdeStatus DdeConversation::Connect(std::string_view service, std::string_view topic,
                                   std::chrono::milliseconds timeout,
                                   std::unique_ptr<DdeConversation>& out) {
    // One deadline covers both the connect request and its answer.
    const auto deadline = Clock::now() + timeout;
    const fs::path path = DdeServiceSocket(service);
    sockaddr_un address;
    if (path.empty() || !SocketAddress(path, address)) return DdeStatus::Failed;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return DdeStatus::Failed;
    // The conversation owns the socket from here, so every early return closes it.
    std::unique_ptr<DdeConversation> conversation(new DdeConversation(socket));
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // ENOENT means no socket file, ECONNREFUSED a stale file with no listener, and ENOTDIR a
        // path part that is not a folder.
        const bool absent = errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR;
        return absent ? DdeStatus::NoServer : DdeStatus::Failed;
    }
    // Checks the server's user the same way the server checks its clients.
    if (!SamePeerUser(socket)) return DdeStatus::Failed;

    std::string request(1, static_cast<char>(kProtocolVersion));
    request += topic;
    // The frame length counts the kind byte, so this mirrors the server's kMaxFrame limit.
    if (request.size() + 1 > kMaxFrame) return DdeStatus::Failed;
    uint8_t kind = 0;
    std::string payload;
    if (!SendAll(socket, Frame(kConnect, request), deadline) ||
        !ReceiveFrame(socket, deadline, kind, payload))
        return DdeStatus::NoAnswer;
    if (kind != kConnectAnswer || payload.size() != 1) return DdeStatus::Failed;
    // Any byte other than 1 means the callback refused the topic.
    if (payload[0] != 1) return DdeStatus::Refused;
    // out is set only on success.
    out = std::move(conversation);
    return DdeStatus::Ok;
}

DdeStatus DdeConversation::Execute(std::string_view command, std::chrono::milliseconds timeout,
                                   uint32_t& answer) {
    // After an earlier failure socket_ is -1, so every later call fails at once.
    if (socket_ < 0 || command.size() + 1 > kMaxFrame) return DdeStatus::Failed;
    const auto deadline = Clock::now() + timeout;
    uint8_t kind = 0;
    std::string payload;
    if (!SendAll(socket_, Frame(kExecute, command), deadline) ||
        !ReceiveFrame(socket_, deadline, kind, payload) || kind != kExecuteAnswer ||
        payload.size() != 4) {
        // A late answer would be taken for the next one's: the conversation ends.
        close(socket_);
        socket_ = -1;
        return DdeStatus::NoAnswer;
    }
    // Decoded little-endian, matching Number32 on the server.
    answer = ReadNumber32(payload);
    return DdeStatus::Ok;
}

}  // namespace platform
