/*
 * Serves shared files to peers over HTTP/1.x, both on connections they open to us and on
 * connections we open after a push. Serve and OnPush each start a detached thread counted in
 * threads_, and put the sockets those threads use in sockets_, so Stop can shut them down and then
 * wait for the count to reach zero. Run handles requests one after another on a keep-alive
 * connection: it parses the head, finds the file by SHA-1 or index, gets a slot or a queue place
 * through TakeSlot, works out the Range, and passes the body to SendBody. The shared active_ and
 * queue_, guarded by mutex_, decide who may upload.
 */
#include "engine/transfer/UploadServer.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/net/GnutellaMessage.h"
#include "engine/share/HashText.h"
#include "engine/transfer/HttpRequest.h"
#include "engine/transfer/SocketIo.h"
#include "platform/Format.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
// Bytes per pread and send when the upload is paced or sendfile cannot be used.
constexpr size_t kChunk = 64 * 1024;
// Bytes one sendfile call may take: small enough that the stop, the reports
// and the slow-upload check come round often.
constexpr size_t kSendfileChunk = 256 * 1024;
constexpr int kIoTimeoutSeconds = 90;
constexpr auto kSlowGrace = std::chrono::seconds(10);
constexpr int kPushConnectSeconds = 10;
constexpr size_t kAltsSent = 10;

// Status lines for the codes Run sends; any other code gets a generic text.
std::string Status(int code) {
    switch (code) {
        case 200:
            return "200 OK";
        case 206:
            return "206 Partial Content";
        case 400:
            return "400 Bad Request";
        case 404:
            return "404 Not Found";
        case 416:
            return "416 Requested Range Not Satisfiable";
        case 503:
            return "503 Service Unavailable";
        default:
            return std::to_string(code) + " Error";
    }
}

}  // namespace

UploadServer::UploadServer(Preferences& prefs, Library& library, UploadTable& uploads,
                           Servent& servent, std::function<std::string()> agent)
    : prefs_(prefs),
      library_(library),
      uploads_(uploads),
      servent_(servent),
      agent_(std::move(agent)),
      mesh_(prefs, [&servent](const AltLocations::Location& location) {
          // Ourselves: our port on our address or on this machine's loopback.
          uint32_t own = servent.OwnAddress();
          // The mesh skips a location if it has our listening port and either our own address or a
          // low-order byte of 127.
          return location.port == servent.ListenPort() &&
                 (location.address == own || (location.address & 0xFF) == 127);
      }) {}

UploadServer::~UploadServer() {
    Stop();
}

void UploadServer::Stop() {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    // Shutting down each open socket makes blocked recv, send and sendfile calls return, so every
    // thread sees stopped_ and ends; the wait releases mutex_ so those threads can take it on
    // their way out.
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    finished_.wait(lock, [this] { return threads_ == 0; });
}

bool UploadServer::SlotFree() const {
    // A maxUploads of zero or less means no limit.
    int32_t most = prefs_.Values().maxUploads;
    std::lock_guard lock(mutex_);
    return most <= 0 || static_cast<int32_t>(active_.size()) < most;
}

void UploadServer::Serve(std::shared_ptr<Servent::Accepted> accepted) {
    std::lock_guard lock(mutex_);
    // After Stop, a new connection starts no thread. The socket is registered under the same lock
    // before the thread starts, so a Stop that comes in between still shuts it down.
    if (stopped_) return;
    ++threads_;
    sockets_.insert(accepted->socket.native_handle());
    std::thread([this, accepted] {
        // Run gets uploadId 0 and makes the table entry itself once a file has been named.
        Run(accepted->socket.native_handle(), std::move(accepted->bytes), 0);
        std::lock_guard lock(mutex_);
        sockets_.erase(accepted->socket.native_handle());
        std::error_code ignored;
        accepted->socket.close(ignored);
        if (--threads_ == 0) finished_.notify_all();
    }).detach();
}

bool UploadServer::TakeSlot(int32_t uploadId, bool mayQueue, int32_t& position) {
    int32_t most = prefs_.Values().maxUploads;
    std::lock_guard lock(mutex_);
    // An upload that already holds a slot keeps it. Otherwise it gets one only when a slot is free
    // and nobody is queued ahead of it.
    if (active_.count(uploadId)) return true;
    auto queued = std::find(queue_.begin(), queue_.end(), uploadId);
    // When the queue is not empty and the upload is not in it, queued is end, not begin, so the
    // upload cannot jump ahead of those waiting.
    bool first = queued == queue_.begin() || queue_.empty();
    if ((most <= 0 || static_cast<int32_t>(active_.size()) < most) && first) {
        if (queued != queue_.end()) queue_.erase(queued);
        active_.insert(uploadId);
        return true;
    }
    if (!mayQueue) {
        position = 0;
        return false;
    }
    if (queued == queue_.end()) {
        queue_.push_back(uploadId);
        queued = std::prev(queue_.end());
    }
    // The place is counted from 1: with every slot busy and the queue at [7, 9], upload 9 gets
    // position 2. Without queuing, position is 0 and the upload is not added.
    position = static_cast<int32_t>(queued - queue_.begin()) + 1;
    return false;
}

void UploadServer::LeaveSlot(int32_t uploadId) {
    std::lock_guard lock(mutex_);
    active_.erase(uploadId);
    // Frees a slot or a queue place; for an id that holds neither, nothing happens.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), uploadId), queue_.end());
}

void UploadServer::OnPush(const Push& push) {
    std::optional<Library::File> file = library_.FindFile(static_cast<int32_t>(push.index));
    // A push is ignored for an unknown index, a host that HostAllowed rejects, or port 0; it is
    // also ignored while a push to the same host, port and index is running, or when kMaxPushes
    // are already running.
    if (!file || !AltLocations::HostAllowed(prefs_, push.address) || push.port == 0) return;
    std::string key = platform::FormatIPv4(push.address) + ":" + std::to_string(push.port) + "/" +
                      std::to_string(push.index);
    std::lock_guard lock(mutex_);
    if (stopped_ || pushing_.count(key) || static_cast<int>(pushing_.size()) >= kMaxPushes) return;
    pushing_.insert(key);
    ++threads_;
    UploadTable::Upload upload;
    upload.name = file->name;
    upload.status = kUploadPushing;
    upload.started = std::time(nullptr);
    // The entry is made before the connect, so a failed push still shows as a closed upload.
    int32_t uploadId = uploads_.Add(upload);
    std::thread([this, push, key, uploadId] {
        PushTo(push, uploadId);
        std::lock_guard lock(mutex_);
        pushing_.erase(key);
        if (--threads_ == 0) finished_.notify_all();
    }).detach();
}

void UploadServer::PushTo(const Push& push, int32_t uploadId) {
    int fd = ConnectTo(push.address, push.port, kPushConnectSeconds);
    // The file is looked up again after the connect; if it is no longer found, the push counts as
    // failed.
    std::optional<Library::File> file = library_.FindFile(static_cast<int32_t>(push.index));
    bool connected = fd >= 0 && file;
    if (connected) {
        std::lock_guard lock(mutex_);
        // A Stop that came during the connect has already shut down the other sockets, so this
        // socket is not registered and the push ends.
        connected = !stopped_;
        if (connected) sockets_.insert(fd);
    }
    if (connected) {
        // The name goes as the file has it; the index is what counts.
        connected = SendAll(fd, "GIV " + std::to_string(push.index) + ":" +
                                    GuidHex(servent_.ServentId()) + "/" + file->name + "\n\n");
        // The peer then sends its request on this connection, and Run serves it using the entry
        // OnPush made.
        if (connected) Run(fd, "", uploadId);
        std::lock_guard lock(mutex_);
        sockets_.erase(fd);
    }
    // The socket is closed here in every case, including a successful connect after which the push
    // was given up.
    if (fd >= 0) ::close(fd);
    if (!connected)
        uploads_.Update(uploadId, [](UploadTable::Upload& u) {
            u.status = kUploadClosed;
            u.closedText = "Push failed: could not connect";
        });
}

void UploadServer::Run(int fd, std::string input, int32_t uploadId) {
    int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is forced so the recv and send calls below wait up to kIoTimeoutSeconds rather
    // than returning at once.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    SetTimeouts(fd, kIoTimeoutSeconds);
    char buffer[8192];
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) break;
        }
        HttpRequest request;
        size_t used = 0;
        // input may already hold bytes that arrived with the connection or were left after the
        // previous request; recv is called only while those do not yet form a whole head.
        HeaderBlock::Status status = HttpRequest::Parse(input, request, used);
        if (status == HeaderBlock::Status::NeedMore) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            input.append(buffer, static_cast<size_t>(n));
            continue;
        }
        std::string agent = agent_ ? agent_() : "Korvana";
        if (status == HeaderBlock::Status::Error) {
            SendAll(fd, "HTTP/1.1 400 Bad Request\r\nServer: " + agent +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        // Removing only the parsed head leaves any next request already received at the front of
        // input.
        input.erase(0, used);

        // Only a file of the shared set, found by its hash or its index.
        std::optional<Library::File> file;
        // A /get/ request whose name matches neither the file's name nor its path gets the same
        // 404 as an unknown index.
        if (!request.sha1.empty())
            file = library_.FindBySha1(request.sha1);
        else if (request.byIndex)
            if ((file = library_.FindFile(static_cast<int32_t>(request.index))))
                if (file->name != request.name && file->path != request.name) file.reset();
        auto reply = [&](int code, const std::string& extra, bool close) {
            return SendAll(fd, "HTTP/1.1 " + Status(code) + "\r\nServer: " + agent +
                                   "\r\nContent-Length: 0\r\n" + extra +
                                   (close ? "Connection: close\r\n" : "") + "\r\n");
        };
        if (!file) {
            // A 404 keeps the connection open for the next request.
            if (!reply(404, "", false)) break;
            continue;
        }
        std::string urn = file->sha1.empty() ? "" : "urn:sha1:" + file->sha1;
        std::string alts;
        if (!file->sha1.empty()) {
            // Alternate locations the peer sent in its headers join the mesh, and up to kAltsSent
            // known ones go back in X-Alt.
            mesh_.Add(file->sha1, mesh_.FromHeaders(request.head, file->sha1));
            std::vector<AltLocations::Location> others = mesh_.For(file->sha1, kAltsSent);
            if (!others.empty()) alts = "X-Alt: " + AltLocations::XAlt(others) + "\r\n";
        }
        // A pushed upload already has its entry, which moves from pushing to connected. On a
        // direct connection each request makes a new entry, because uploadId goes back to 0 after
        // each completed request.
        if (uploadId) {
            uploads_.Update(uploadId, [&](UploadTable::Upload& u) {
                if (u.status == kUploadPushing) {
                    u.name = file->name;
                    u.status = kUploadConnected;
                }
            });
        } else {
            UploadTable::Upload upload;
            upload.name = file->name;
            upload.status = kUploadConnected;
            upload.started = std::time(nullptr);
            uploadId = uploads_.Add(upload);
        }
        int32_t position = 0;
        // Only a peer that sends X-Queue may wait in the queue; any other peer gets a 503 with
        // Retry-After, and the connection closes.
        bool mayQueue = request.head.Get("X-Queue").has_value();
        if (!TakeSlot(uploadId, mayQueue, position)) {
            if (!mayQueue) {
                uploads_.Update(uploadId, [](UploadTable::Upload& u) {
                    u.status = kUploadClosed;
                    u.closedText = "Busy: no upload slot free";
                });
                reply(503, "Retry-After: 60\r\n", true);
                // The entry is already closed, so the code after the loop has nothing left to do
                // for it.
                uploadId = 0;
                break;
            }
            int32_t most = prefs_.Values().maxUploads;
            size_t length;
            {
                std::lock_guard lock(mutex_);
                length = queue_.size();
            }
            uploads_.Update(uploadId, [&](UploadTable::Upload& u) {
                u.status = kUploadQueued;
                u.queuePosition = position;
            });
            // The 503 gives the peer its place, the queue length, the slot limit, and kPollMin and
            // kPollMax as pollMin and pollMax.
            if (!reply(503,
                       "X-Queue: position=" + std::to_string(position) +
                           ",length=" + std::to_string(length) + ",limit=" + std::to_string(most) +
                           ",pollMin=" + std::to_string(kPollMin) +
                           ",pollMax=" + std::to_string(kPollMax) + "\r\n",
                       false))
                break;
            continue;  // the peer asks again on this connection
        }

        // For an empty file, from, to and length are all 0; a request without Range for a nonempty
        // file goes from 0 to size - 1.
        uint64_t from = 0, to = file->size ? file->size - 1 : 0;
        bool partial = false;
        if (std::optional<std::string> range = request.head.Get("Range")) {
            auto span = HttpRequest::Range(*range, file->size);
            if (!span) {
                // The slot taken above is given back before the 416, so an unservable range does
                // not keep one.
                LeaveSlot(uploadId);
                if (!reply(416, "Content-Range: bytes */" + std::to_string(file->size) + "\r\n",
                           false))
                    break;
                continue;
            }
            from = span->first;
            to = span->second;
            // A Range that covers the whole file is answered 200 without Content-Range: "bytes=0-"
            // of 1000 bytes gives 0..999 with partial false.
            partial = !(from == 0 && to + 1 == file->size);
        }
        uint64_t length = file->size ? to - from + 1 : 0;
        std::string head = "HTTP/1.1 " + Status(partial ? 206 : 200) + "\r\nServer: " + agent +
                           "\r\nContent-Type: application/binary\r\nAccept-Ranges: bytes\r\n"
                           "Content-Length: " +
                           std::to_string(length) + "\r\n";
        if (partial)
            head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) +
                    "/" + std::to_string(file->size) + "\r\n";
        if (!urn.empty()) head += "X-Gnutella-Content-URN: " + urn + "\r\n" + alts;
        head += "\r\n";
        if (!SendAll(fd, head)) break;
        // A HEAD request sends only the head. The slot is released whether or not the body went
        // out.
        bool ok = request.method == "HEAD" || SendBody(fd, file->path, from, length, uploadId);
        LeaveSlot(uploadId);
        if (!ok) break;
        if (request.method != "HEAD") {
            library_.CountUpload(file->id);
            uploads_.Update(uploadId, [](UploadTable::Upload& u) {
                u.status = kUploadCompleted;
                u.bytesPerSecond = 0;
                u.secondsLeft = 0;
            });
        }
        // The finished request's entry is done; the next request on this connection makes its own.
        uploadId = 0;
        // The connection stays open only for HTTP/1.1 without "Connection: close".
        if (!request.http11 ||
            platform::ToLowerAscii(request.head.Get("Connection").value_or("")) == "close")
            break;
    }
    // When Run stops with an entry still open (queued, cut off or failed), its slot or queue place
    // is freed and it is marked closed, keeping any reason already set, such as the slow-upload
    // text.
    if (uploadId) {
        LeaveSlot(uploadId);
        uploads_.Update(uploadId, [](UploadTable::Upload& u) {
            if (u.status != kUploadCompleted) {
                u.status = kUploadClosed;
                if (u.closedText.empty()) u.closedText = "Connection closed";
            }
        });
    }
}

bool UploadServer::SendBody(int fd, const std::string& path, uint64_t from, uint64_t length,
                            int32_t uploadId) {
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    uploads_.Update(uploadId, [](UploadTable::Upload& u) { u.status = kUploadSending; });
    std::string chunk;
    // The kernel copies from the page cache to the socket; read and send
    // remain for a limited upload (its pacing needs small steps) and for
    // files sendfile cannot take.
    bool kernelCopy = true;
    auto started = Clock::now();
    auto lastReport = started;
    uint64_t sent = 0;
    bool ok = true;
    while (sent < length) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                ok = false;
                break;
            }
        }
        PreferenceValues v = prefs_.Values();
        ssize_t n;
        // sendfile is used only when there is no upload limit; it moves its own offset, but each
        // call gets from + sent anew.
        if (v.uploadLimit <= 0 && kernelCopy) {
            auto offset = static_cast<off_t>(from + sent);
            n = ::sendfile(fd, file, &offset,
                           static_cast<size_t>(std::min<uint64_t>(kSendfileChunk, length - sent)));
            // EINVAL or ENOSYS means sendfile cannot take this file or socket, so the rest goes
            // through pread and send.
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                kernelCopy = false;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
        } else {
            size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, length - sent));
            // With a limit of 100 and two active uploads, rate is 51200 bytes/s and each step is
            // 5120 bytes (a tenth of a second, at least 1024). After 102400 bytes have gone out,
            // the loop sleeps until 2 s have passed since the start.
            if (v.uploadLimit > 0) {
                // The limit is shared by the uploads running now.
                size_t running;
                {
                    std::lock_guard lock(mutex_);
                    running = std::max<size_t>(1, active_.size());
                }
                double rate = v.uploadLimit * 1024.0 / static_cast<double>(running);
                want =
                    std::min<size_t>(want, std::max<size_t>(1024, static_cast<size_t>(rate / 10)));
                double due = static_cast<double>(sent) / rate;
                double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
                if (due > elapsed)
                    std::this_thread::sleep_for(std::chrono::duration<double>(due - elapsed));
            }
            // The buffer is always kChunk long, and want never goes above that.
            chunk.resize(kChunk);
            n = ::pread(file, chunk.data(), want, static_cast<off_t>(from + sent));
            if (n <= 0 || !SendAll(fd, std::string_view(chunk.data(), static_cast<size_t>(n)))) {
                ok = false;
                break;
            }
        }
        sent += static_cast<uint64_t>(n);
        auto now = Clock::now();
        double elapsed = std::chrono::duration<double>(now - started).count();
        int32_t speed = elapsed > 0 ? static_cast<int32_t>(static_cast<double>(sent) / elapsed) : 0;
        // After kSlowGrace, the upload is dropped if its average since the start is below
        // minUploadSpeed times 1024 bytes per second: with a minimum of 2, below 2048 bytes/s.
        if (v.minUploadSpeed > 0 && now - started > kSlowGrace &&
            speed < static_cast<int32_t>(v.minUploadSpeed * 1024)) {
            uploads_.Update(uploadId, [](UploadTable::Upload& u) {
                u.closedText = "Dropped: slower than the least upload speed";
            });
            ok = false;
            break;
        }
        // The table is updated at most about twice a second, plus once at the end; secondsLeft is
        // the bytes still to send divided by the average speed so far.
        if (now - lastReport > std::chrono::milliseconds(500) || sent == length) {
            lastReport = now;
            uploads_.Update(uploadId, [&](UploadTable::Upload& u) {
                u.sent = sent;
                u.bytesPerSecond = speed;
                u.secondsLeft = speed > 0 ? static_cast<int32_t>((length - sent) / speed) : 0;
            });
        }
    }
    ::close(file);
    return ok;
}

}  // namespace engine
