/*
 * Runs the downloads listed in the DownloadTable. A scheduler thread wakes every 200 ms: it starts
 * one Run thread per due download up to the preference limit, issues SHA-1 searches and deletes
 * the partials of removed downloads. Each Run loads a Job, whose ranges are read back from a
 * .part.info file, and starts a Work thread per source. Workers take disjoint chunks through Take,
 * Reserve and Record, while a hashing thread keeps a running SHA-1 of the bytes. When the ranges
 * cover the file, Verify checks that SHA-1 and either repairs or restarts the file, and Finish
 * moves the partial into the downloads folder. Sockets, pending pushes, failure counts and running
 * threads sit under mutex_, so Stop can shut down every socket and join every thread.
 */
#include "engine/transfer/Downloader.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "engine/core/EngineFile.h"
#include "engine/net/GnutellaMessage.h"
#include "engine/net/HeaderBlock.h"
#include "engine/net/HostPort.h"
#include "engine/share/HashText.h"
#include "engine/transfer/HttpRequest.h"
#include "engine/transfer/SocketIo.h"
#include "platform/AtomicFile.h"
#include "platform/Format.h"

namespace engine {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Source = DownloadTable::Source;

// The scheduler's period, and the longest time Run and stopAll wait before looking at their
// workers again.
constexpr auto kTick = std::chrono::milliseconds(200);
constexpr int kIoTimeoutSeconds = 30;
// How long AwaitGiv waits for the pushed host to connect back.
constexpr auto kPushWait = std::chrono::seconds(30);
// Seconds between two SHA-1 searches for the same download.
constexpr std::time_t kSearchEvery = 30;
// Failed attempts without progress after which Run stops trying a source. Any progress resets the
// count.
constexpr int kMaxFailures = 6;
constexpr auto kSlowGrace = std::chrono::seconds(10);
constexpr size_t kMaxResponseHead = 8 * 1024;
constexpr size_t kMaxGivLine = 4 * 1024;
// A chunk is split for an idle source only when both halves are worth a request.
constexpr uint64_t kMinSplit = 128 * 1024;
// At most this many other sources are sent in the X-Alt header of one request.
constexpr size_t kAltsSent = 10;
// Start recognises the partials of downloads that have no SHA-1 by this prefix.
constexpr char kNoHashPrefix[] = "nohash-";
// In a .part.info file, this line separates the source lines from the range lines.
constexpr char kRangesLine[] = "ranges";

bool HasServent(const Source& source) {
    // An all-zero servent id means unknown. Only a source whose id is known can be reached by a
    // push.
    return source.servent != std::array<uint8_t, 16>{};
}

// The key ranges and failures are kept under.
std::string KeyOf(const Source& source) {
    return platform::FormatIPv4(source.address) + ":" + std::to_string(source.port);
}

std::string PushKey(const Guid16& servent, uint32_t index) {
    // AwaitGiv and PushKeyOfGiv both build this key from the servent id and file index, which is
    // how a GIV is matched to the push that asked for it.
    return GuidHex(servent) + ":" + std::to_string(index);
}

// Leading and trailing whitespace is trimmed. Text that is not a number gives nullopt.
std::optional<uint64_t> Number(std::string_view text) {
    return platform::ParseUnsigned64(platform::TrimWhite(text));
}

// "GIV <index>:<servent id in hex>/<name>" → the push it answers.
std::optional<std::string> PushKeyOfGiv(std::string_view line) {
    // Only the first line is read. The line must have a colon before a slash, and the index must
    // fit in 32 bits.
    line = line.substr(0, line.find('\n'));
    if (!line.starts_with("GIV ")) return std::nullopt;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    size_t slash = line.find('/', colon);
    if (slash == std::string_view::npos) return std::nullopt;
    // A missing or non-numeric index becomes UINT64_MAX, so the range check below rejects it.
    uint64_t index = Number(line.substr(4, colon - 4)).value_or(UINT64_MAX);
    std::optional<Guid16> servent = GuidFromHex(line.substr(colon + 1, slash - colon - 1));
    if (index > UINT32_MAX || !servent) return std::nullopt;
    return PushKey(*servent, static_cast<uint32_t>(index));
}

std::string FinalBase32(EVP_MD_CTX* context) {
    Sha1Digest digest{};
    unsigned int length = 0;
    // This finalises the context, so it cannot take more data afterwards. Job::Digest therefore
    // finalises a copy.
    EVP_DigestFinal_ex(context, digest.data(), &length);
    return EncodeBase32(digest);
}

// SHA-1 (Base32) of the file, with the spans taken from `patch` instead.
std::string FileSha1(const fs::path& path, const fs::path& patch = {},
                     const std::vector<RangeMap::Span>& spans = {}) {
    // Returns empty when the main file cannot be opened. patch holds its bytes at the same offsets
    // as the file they replace.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ifstream other;
    if (!spans.empty()) other.open(patch, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    std::vector<char> buffer(1 << 20);
    uint64_t at = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto n = static_cast<uint64_t>(in.gcount());
        // Each span overlapping the block just read overwrites that slice of the buffer from the
        // patch. For example, with at=0, a 1 MiB block and span [300000,400000), 100000 bytes are
        // read from patch offset 300000 into buffer+300000.
        for (const RangeMap::Span& span : spans) {
            uint64_t from = std::max(span.first, at), to = std::min(span.second, at + n);
            if (from >= to) continue;
            other.seekg(static_cast<std::streamoff>(from));
            other.read(buffer.data() + (from - at), static_cast<std::streamsize>(to - from));
        }
        if (n > 0) EVP_DigestUpdate(context, buffer.data(), n);
        at += n;
    }
    std::string sha1 = FinalBase32(context);
    EVP_MD_CTX_free(context);
    return sha1;
}

uint64_t SizeOf(const fs::path& path) {
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    // A missing or unreadable partial counts as 0 bytes.
    return ec ? 0 : size;
}

// The stem of a download without a SHA-1: from its name and size, so the same
// result downloaded again finds its partial.
std::string NoHashStem(const std::string& name, uint64_t size) {
    // The first 16 bytes of SHA-1("name\nsize") are written as lowercase hex after the prefix, so
    // the same name and size always give the same stem.
    std::string text = name + "\n" + std::to_string(size);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    Guid16 part{};
    std::copy_n(digest, part.size(), part.begin());
    return kNoHashPrefix + platform::ToLowerAscii(GuidHex(part));
}

std::string StemOf(const DownloadTable::Download& download) {
    // The stem names the .part, .part.info and .part.check files of a download.
    return download.sha1.empty() ? NoHashStem(download.remoteName, download.size) : download.sha1;
}

// "ip:port" or "ip:port <index> <servent hex> <firewalled 0|1>".
std::optional<Source> ParseSourceLine(std::string_view line) {
    // A line with only a host gives a source with no servent id. A line with all three extra
    // fields but a bad hex id is rejected whole.
    std::istringstream in{std::string(line)};
    std::string host, servent;
    uint32_t index = 0;
    int firewalled = 0;
    in >> host;
    std::optional<HostPort> hostPort = HostPort::Parse(host);
    std::optional<uint32_t> address = hostPort ? ParseDottedIPv4(hostPort->host) : std::nullopt;
    if (!address) return std::nullopt;
    Source source{*address, hostPort->port, false};
    if (in >> index >> servent >> firewalled) {
        std::optional<Guid16> id = GuidFromHex(servent);
        if (!id) return std::nullopt;
        source.index = index;
        source.servent = *id;
        source.firewalled = firewalled != 0;
    }
    return source;
}

}  // namespace

// One running download: its ranges and the sources fetching for it.
struct Downloader::Job {
    // Drives the status Show reports: receiving wins over queued, and queued wins over connecting.
    enum class State { Connecting, Queued, Receiving };
    struct Worker {
        std::thread thread;
        std::string key;
        State state = State::Connecting;
        int32_t speed = 0;
        int32_t position = 0;
        // Set by Work as it returns. joinEnded then joins the thread and removes the entry.
        bool ended = false;
        bool progressed = false;
        std::string reason;  // empty when it ended for want of work
        int retryAfter = 0;
    };
    struct Claim {
        // The chunk is [start, end). reserved is the next byte the worker may write, so [start,
        // reserved) is written or being written.
        uint64_t start = 0;
        uint64_t reserved = 0;  // bytes below are being written
        uint64_t end = 0;
    };

    int32_t id = 0;
    std::string sha1;
    std::string remoteName;
    fs::path partial;
    fs::path info;

    // Guards size, done, claims, workers and dirty. The changed condition wakes Run when a worker
    // reports.
    std::mutex mutex;
    std::condition_variable changed;
    // Zero until a reply or the table gives the size. While it is zero, only one worker may hold a
    // claim.
    uint64_t size = 0;
    // Received byte ranges, each tagged with the key of the source that sent it (empty when the
    // sender is unknown).
    RangeMap done;
    std::map<int, Claim> claims;
    std::map<int, Worker> workers;
    // Set by Record and cleared by SaveInfo. Run saves at most once a second while it is set.
    bool dirty = false;

    // The running SHA-1 of the bytes complete from the start of the file, so
    // that a finished download need not read the whole file again. It runs on
    // a thread of its own beside the receiving: the workers hand it copies of
    // what they wrote, and what it has no copy of (a range that arrived out
    // of order, or more than it keeps waiting) it reads back from the partial
    // once the bytes before it are in; by then they are in the page cache.
    struct Written {
        uint64_t at = 0;
        std::vector<char> bytes;
    };
    // Copies beyond 8 MiB waiting are queued as empty entries. CatchUp reads those bytes back from
    // the partial.
    static constexpr size_t kMostWaiting = 8 * 1024 * 1024;
    std::mutex hashMutex;
    std::condition_variable hashChanged;
    std::deque<Written> waiting;
    size_t waitingBytes = 0;
    bool hashing = false;  // the thread is at work outside the lock
    bool hashEnd = false;
    std::thread hasher;
    // Touched by the hashing thread while `hashing`, else under hashMutex.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    // The bytes [0, hashed) of the partial are in hash.
    uint64_t hashed = 0;

    Job() { EVP_DigestInit_ex(hash.get(), EVP_sha1(), nullptr); }
    // Ends the hashing thread and joins it before hash and waiting are destroyed. Copies still
    // queued are dropped.
    ~Job() {
        {
            std::lock_guard hold(hashMutex);
            hashEnd = true;
        }
        hashChanged.notify_all();
        if (hasher.joinable()) hasher.join();
    }

    // Bytes just written and recorded at `at`.
    void Hash(uint64_t at, const char* data, uint64_t n) {
        // A download with no SHA-1 has nothing to check against, so nothing is hashed.
        if (sha1.empty()) return;
        {
            std::lock_guard hold(hashMutex);
            // The hashing thread is started on the first write rather than with the Job.
            if (!hasher.joinable()) hasher = std::thread([this] { HashLoop(); });
            if (waitingBytes + n <= kMostWaiting) {
                waiting.push_back({at, std::vector<char>(data, data + n)});
                waitingBytes += n;
            } else {
                waiting.push_back({at, {}});  // read back instead
            }
        }
        hashChanged.notify_all();
    }
    void HashLoop() {
        std::unique_lock hold(hashMutex);
        while (true) {
            // The wait is released by a new entry or by the destructor.
            hashChanged.wait(hold, [this] { return hashEnd || !waiting.empty(); });
            if (hashEnd) return;
            Written next = std::move(waiting.front());
            waiting.pop_front();
            waitingBytes -= next.bytes.size();
            // Bytes right after the next copy waiting are left to it.
            uint64_t until = waiting.empty() ? UINT64_MAX : waiting.front().at;
            hashing = true;
            hold.unlock();
            uint64_t end = next.at + next.bytes.size();
            // Only the part of the copy past hashed is used. For example, with hashed=1000 and a
            // copy of 1000 bytes at 500, the copy is hashed from its offset 500 and hashed becomes
            // 1500. A copy that starts past hashed is skipped.
            if (next.at <= hashed && hashed < end) {
                EVP_DigestUpdate(hash.get(), next.bytes.data() + (hashed - next.at), end - hashed);
                hashed = end;
            }
            // When the next waiting entry already starts before hashed, it can supply nothing
            // ahead, so CatchUp is not limited. For example, with hashed=1500 and the next entry
            // at 4000, reading stops at 4000.
            CatchUp(until >= hashed ? until : UINT64_MAX);
            hold.lock();
            hashing = false;
            hashChanged.notify_all();
        }
    }
    // Reads back and hashes what the partial holds without a hole after the
    // hashed bytes, up to `until`.
    void CatchUp(uint64_t until) {
        // HeldFrom gives the end of the received bytes that run on without a hole from hashed, so
        // nothing unreceived is hashed.
        uint64_t end;
        {
            std::lock_guard lock(mutex);
            end = std::min(until, done.HeldFrom(hashed));
        }
        if (end <= hashed) return;
        // Uses its own descriptor and pread, so the workers' writes are untouched. A short or
        // failed read simply stops the catch-up.
        int file = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) return;
        std::vector<char> buffer(std::min<uint64_t>(end - hashed, 1 << 20));
        while (hashed < end) {
            ssize_t n =
                ::pread(file, buffer.data(), std::min<uint64_t>(buffer.size(), end - hashed),
                        static_cast<off_t>(hashed));
            if (n <= 0) break;
            EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<size_t>(n));
            hashed += static_cast<uint64_t>(n);
        }
        ::close(file);
    }
    // The SHA-1 (Base32) of [0, size) once the copies handed over are hashed,
    // reading only what the running hash has not taken in; empty when the
    // partial holds less. No worker may be writing.
    std::string Digest() {
        std::unique_lock hold(hashMutex);
        // Waits until the thread has taken every copy and is idle, because only then may this
        // thread touch hash and hashed.
        hashChanged.wait(hold, [this] { return waiting.empty() && !hashing; });
        CatchUp(UINT64_MAX);
        // A hole left before size makes hashed fall short, and the result is empty.
        if (hashed != size) return {};
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy{EVP_MD_CTX_new(),
                                                                     EVP_MD_CTX_free};
        // Finalises a copy, so the running hash stays usable.
        EVP_MD_CTX_copy_ex(copy.get(), hash.get());
        return FinalBase32(copy.get());
    }
    // After bytes already hashed were replaced. No worker may be writing.
    void ResetHash() {
        std::unique_lock hold(hashMutex);
        // After the reset, the next Digest rereads the whole partial through CatchUp.
        hashChanged.wait(hold, [this] { return waiting.empty() && !hashing; });
        EVP_DigestInit_ex(hash.get(), EVP_sha1(), nullptr);
        hashed = 0;
    }

    // The caller must hold mutex. An except of -1 counts every claim as busy.
    std::vector<RangeMap::Span> BusyLocked(int except) const {
        std::vector<RangeMap::Span> busy;
        for (const auto& [worker, claim] : claims)
            if (worker != except) busy.emplace_back(claim.start, claim.end);
        return busy;
    }
    // The largest unfinished part of another worker's chunk, when worth splitting.
    Claim* SplittableLocked(int except) {
        Claim* best = nullptr;
        // Only the unwritten part, end minus reserved, counts. It must be at least 256 KiB so that
        // each half is at least kMinSplit.
        for (auto& [worker, claim] : claims)
            if (worker != except && claim.end - claim.reserved >= 2 * kMinSplit &&
                (!best || claim.end - claim.reserved > best->end - best->reserved))
                best = &claim;
        // A file of unknown size cannot be split.
        return size ? best : nullptr;
    }
    bool HasWork() {
        std::lock_guard lock(mutex);
        // With an unknown size there is work only while nobody holds a claim.
        if (size == 0) return claims.empty();
        return done.FirstGap(size, BusyLocked(-1), kChunk) || SplittableLocked(-1);
    }
    // Gives the worker a chunk: a span nobody holds, else half of someone's.
    std::optional<Claim> Take(int worker) {
        std::lock_guard lock(mutex);
        // The worker's old claim is dropped first, so its own span does not count as busy.
        claims.erase(worker);
        if (size == 0 && !claims.empty()) return std::nullopt;
        if (auto gap = done.FirstGap(size, BusyLocked(worker), kChunk)) {
            Claim claim{gap->first, gap->first, gap->second};
            return claims[worker] = claim;
        }
        if (Claim* other = SplittableLocked(worker)) {
            // For example, with reserved=100000 and end=612144, the middle is 100000 + 256072 =
            // 356072. This worker takes [356072, 612144).
            uint64_t middle = other->reserved + (other->end - other->reserved) / 2;
            Claim claim{middle, middle, other->end};
            // The other worker's end shrinks. Its Reserve then grants less, and its Request ends
            // with Cut or Done.
            other->end = middle;
            return claims[worker] = claim;
        }
        return std::nullopt;
    }
    // Bytes of [at, at + n) the worker may write now.
    uint64_t Reserve(int worker, uint64_t at, uint64_t n) {
        std::lock_guard lock(mutex);
        auto found = claims.find(worker);
        // Writes must continue exactly at reserved. After a Release, or once at reaches end,
        // nothing is granted.
        if (found == claims.end() || at != found->second.reserved || at >= found->second.end)
            return 0;
        // For example, with reserved=1000 and end=1500, Reserve(1000, 800) grants 500 and moves
        // reserved to 1500.
        n = std::min(n, found->second.end - at);
        found->second.reserved = at + n;
        return n;
    }
    void Record(uint64_t at, uint64_t n, const std::string& key) {
        std::lock_guard lock(mutex);
        done.Add(at, at + n, key);
        dirty = true;
    }
    void Release(int worker) {
        std::lock_guard lock(mutex);
        claims.erase(worker);
    }
    void SetState(int worker, State state, int32_t position = 0) {
        std::lock_guard lock(mutex);
        // operator[] creates the worker entry if it is missing.
        workers[worker].state = state;
        workers[worker].position = position;
    }
};

// What one request is for: [start, end) into a file, bytes reserved and
// recorded through the two calls.
struct Downloader::Want {
    uint64_t start = 0;
    uint64_t end = 0;
    int file = -1;
    // A grant smaller than asked ends the transfer. record is called after each successful write.
    std::function<uint64_t(uint64_t at, uint64_t n)> reserve;
    std::function<void(uint64_t at, const char* bytes, uint64_t n)> record;
    std::function<void(int32_t speed)> speed;
};

struct Downloader::Reply {
    std::string reason;
    // The poll interval used when X-Queue names no pollMin.
    int pollMin = 5;
    int32_t position = 0;
    int retryAfter = 0;
};

Downloader::Downloader(Preferences& prefs, DownloadTable& downloads, Servent& servent,
                       AltLocations& mesh, std::function<std::string()> agent)
    : prefs_(prefs),
      downloads_(downloads),
      servent_(servent),
      mesh_(mesh),
      agent_(std::move(agent)) {
    // DownloadTable::Remove calls this outside the table's lock. The stem is queued for the
    // scheduler, which deletes the files once no Run holds them.
    downloads_.SetRemovedHandler([this](const DownloadTable::Download& d) {
        if (d.status == kDownloadCompleted) return;  // its partial became the file
        std::lock_guard lock(mutex_);
        discard_[d.id] = StemOf(d);
        wake_.notify_all();
    });
}

Downloader::~Downloader() {
    // Stop comes first so no thread is still running. Clearing the handler then keeps Remove from
    // reaching this object.
    Stop();
    downloads_.SetRemovedHandler({});
}

void Downloader::Start() {
    {
        std::lock_guard lock(mutex_);
        // Start runs once, and never after Stop.
        if (started_ || stopped_) return;
        started_ = true;
    }
    // Partial downloads of an earlier run come back.
    std::error_code ec;
    fs::path folder = EngineFile::HostPath(prefs_.Values().partialsFolder);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        std::string file = entry.path().filename().string();
        constexpr std::string_view kSuffix = ".part.info";
        if (!file.ends_with(kSuffix)) continue;
        std::string stem = file.substr(0, file.size() - kSuffix.size());
        // A 32-character stem counts only if it normalises to a SHA-1. Any other stem must carry
        // the no-hash prefix.
        std::string sha1 = stem.size() == 32 ? NormalizeSha1Base32(stem) : "";
        if (sha1.empty() && !stem.starts_with(kNoHashPrefix)) continue;
        std::ifstream in(entry.path());
        std::string name, sizeText, line, remoteName;
        std::getline(in, name);
        std::getline(in, sizeText);
        std::vector<Source> sources;
        // The header lines come before the ranges marker: a "remote <name>" line, and the source
        // lines that ParseSourceLine accepts.
        while (std::getline(in, line) && line != kRangesLine) {
            if (line.starts_with("remote ")) remoteName = line.substr(7);
            if (std::optional<Source> source = ParseSourceLine(line)) sources.push_back(*source);
        }
        uint64_t size = Number(sizeText).value_or(0);
        // A download with no hash needs its remote name and size, because NoHashStem rebuilds its
        // file names from them.
        if (sha1.empty() && (remoteName.empty() || size == 0)) continue;
        // For a download with no hash the remote name is passed as the name, so Add's
        // name-and-size match and StemOf find the same partial. The saved display name is put back
        // below.
        int32_t id = downloads_.Add(sha1.empty() ? remoteName : name, size, sha1, sources);
        std::optional<DownloadTable::Download> d = downloads_.Find(id);
        if (!d) continue;
        // The Job is loaded only to count the bytes already held. It is dropped, and Run loads its
        // own.
        std::shared_ptr<Job> job = LoadJob(*d);
        uint64_t have = job->done.Total();
        downloads_.Update(id, [&](DownloadTable::Download& d) {
            d.completed = have;
            if (!name.empty()) d.name = DownloadTable::SafeFileName(name);
        });
    }
    scheduler_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            lock.unlock();
            Schedule();
            lock.lock();
            wake_.wait_for(lock, kTick, [this] { return stopped_; });
        }
    });
}

// Runs in order. Shutting down sockets unblocks recv in workers and GIV readers. The scheduler is
// joined before running_ is taken, so no new Run can start. The Runs are joined next, then the GIV
// reader threads are awaited because they use this object. Finally, GIV sockets nobody claimed are
// closed.
void Downloader::Stop() {
    std::map<int32_t, std::thread> running;
    {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        for (const auto& [fd, id] : sockets_) ::shutdown(fd, SHUT_RDWR);
        for (auto& [key, fd] : givs_)
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        wake_.notify_all();
    }
    if (scheduler_.joinable()) scheduler_.join();
    {
        std::lock_guard lock(mutex_);
        running.swap(running_);
    }
    for (auto& [id, thread] : running)
        if (thread.joinable()) thread.join();
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return givThreads_ == 0; });
    for (auto& [key, fd] : givs_)
        if (fd >= 0) ::close(fd);
    givs_.clear();
}

bool Downloader::StillWanted(int32_t id) const {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
    }
    std::optional<DownloadTable::Download> d = downloads_.Find(id);
    // Workers and loops poll this. It turns false on Stop, removal, pause or completion.
    return d && d->status != kDownloadStopped && d->status != kDownloadCompleted;
}

void Downloader::Register(int fd, int32_t id) {
    std::lock_guard lock(mutex_);
    sockets_[fd] = id;
    // A socket registered after Stop is shut down at once, so its owner cannot block on it.
    if (stopped_) ::shutdown(fd, SHUT_RDWR);
}

void Downloader::Unregister(int fd) {
    std::lock_guard lock(mutex_);
    sockets_.erase(fd);
    ::close(fd);
}

void Downloader::Drop(int32_t id, const std::string& key) {
    downloads_.Update(id, [&](DownloadTable::Download& d) {
        // Removes every table source with that host:port, whatever its index or servent id.
        std::erase_if(d.sources, [&](const Source& s) { return KeyOf(s) == key; });
    });
}

void Downloader::Schedule() {
    std::time_t now = std::time(nullptr);
    PreferenceValues v = prefs_.Values();
    std::lock_guard lock(mutex_);
    // A Run adds itself to finished_ as its last step, so these joins return at once.
    for (int32_t id : finished_) {
        auto found = running_.find(id);
        if (found != running_.end()) {
            found->second.join();
            running_.erase(found);
        }
    }
    finished_.clear();
    for (auto it = discard_.begin(); it != discard_.end();) {
        // While a Run still holds the download's files, the deletion waits for a later tick.
        if (running_.count(it->first)) {
            ++it;
            continue;
        }
        fs::path partial = EngineFile::HostPath(v.partialsFolder) / (it->second + ".part");
        std::error_code ec;
        // Deletes the .part, .part.info and .part.check files.
        for (const char* suffix : {"", ".info", ".check"}) {
            fs::path file = partial;
            file += suffix;
            fs::remove(file, ec);
        }
        it = discard_.erase(it);
    }
    for (int32_t id : downloads_.Ids()) {
        std::optional<DownloadTable::Download> d = downloads_.Find(id);
        if (!d || stopped_) continue;
        bool active = d->status != kDownloadStopped && d->status != kDownloadCompleted;
        // lastSearch_ starts at 0, so the first search goes out at once. Later searches wait at
        // least kSearchEvery seconds.
        if (active && !d->sha1.empty() && (d->status == kDownloadWaitingForHosts || d->searching) &&
            now - lastSearch_[id] >= kSearchEvery) {
            lastSearch_[id] = now;
            std::string sha1 = d->sha1;
            servent_.QuerySha1(sha1, [this, id, sha1](const QueryHit& hit) {
                std::vector<Source> sources;
                for (const QueryHit::Record& record : hit.records)
                    // A firewalled host is reached by a push, whatever address it gives.
                    if (record.sha1 == sha1 && AltLocations::HostAllowed(prefs_, hit.address) &&
                        (hit.firewalled || mesh_.Acceptable({hit.address, hit.port})))
                        sources.push_back(
                            {hit.address, hit.port, hit.firewalled, hit.servent, record.index});
                if (sources.empty()) return;
                downloads_.AddSources(id, sources);
                // The searching flag is cleared only when a hit actually brought sources.
                downloads_.Update(id, [](DownloadTable::Download& d) { d.searching = false; });
            });
        }
        bool due = d->status == kDownloadPending ||
                   (d->status == kDownloadWaitingToRetry && d->retryAt <= now);
        if (!due || running_.count(id)) continue;
        // A maxDownloads of zero or less means no limit.
        if (v.maxDownloads > 0 && static_cast<int32_t>(running_.size()) >= v.maxDownloads) continue;
        running_[id] = std::thread([this, id] {
            // Runs without mutex_. Only the finished mark below takes it.
            Run(id);
            std::lock_guard lock(mutex_);
            finished_.insert(id);
        });
    }
}

std::shared_ptr<Downloader::Job> Downloader::LoadJob(const DownloadTable::Download& download) {
    auto job = std::make_shared<Job>();
    job->id = download.id;
    job->sha1 = download.sha1;
    job->remoteName = download.remoteName;
    job->size = download.size;
    fs::path folder = EngineFile::HostPath(prefs_.Values().partialsFolder);
    job->partial = folder / (StemOf(download) + ".part");
    job->info = folder / (StemOf(download) + ".part.info");
    // Ranges reaching past the partial's current length are dropped, because those bytes cannot be
    // on disk.
    uint64_t have = SizeOf(job->partial);
    std::ifstream in(job->info);
    std::string line;
    bool ranged = false;
    while (std::getline(in, line)) {
        if (!ranged) {
            ranged = line == kRangesLine;
            continue;
        }
        // "<first>-<last> <source>", "-" for a source nobody knows.
        std::istringstream fields(line);
        std::string span, source;
        fields >> span >> source;
        size_t dash = span.find('-');
        if (dash == std::string::npos) continue;
        // Bytes past the end of the partial cannot be there (nor can "no number").
        uint64_t first = Number(span.substr(0, dash)).value_or(UINT64_MAX);
        uint64_t last = Number(span.substr(dash + 1)).value_or(UINT64_MAX);
        if (last < first || last >= have) continue;
        job->done.Add(first, last + 1, source == "-" ? "" : source);
    }
    // Without ranges, the partial's bytes are complete from the start.
    if (!ranged && have > 0) job->done.Add(0, job->size ? std::min(have, job->size) : have, "");
    return job;
}

void Downloader::SaveInfo(Job& job) {
    std::optional<DownloadTable::Download> d = downloads_.Find(job.id);
    if (!d) return;
    std::ostringstream out;
    // The name line and size line come first. A download with no hash adds a remote line, then one
    // line per source, the ranges marker and the ranges themselves.
    out << d->name << "\n" << job.size << "\n";
    if (job.sha1.empty()) out << "remote " << job.remoteName << "\n";
    for (const Source& source : d->sources) {
        out << KeyOf(source);
        if (HasServent(source) || source.index)
            out << " " << source.index << " " << GuidHex(source.servent) << " "
                << (source.firewalled ? 1 : 0);
        out << "\n";
    }
    out << kRangesLine << "\n";
    {
        std::lock_guard lock(job.mutex);
        for (const RangeMap::Piece& piece : job.done.Pieces())
            out << piece.start << "-" << piece.end - 1 << " "
                << (piece.source.empty() ? "-" : piece.source) << "\n";
        job.dirty = false;
    }
    std::error_code ec;
    fs::create_directories(job.info.parent_path(), ec);
    // The file is written atomically, so a crash leaves either the old or the new info file.
    platform::WriteFileAtomically(job.info, out.str());
}

void Downloader::Show(Job& job) {
    int32_t receiving = 0, speed = 0, position = 0, trying = 0;
    bool queued = false;
    uint64_t completed;
    std::string firstKey;
    {
        std::lock_guard lock(job.mutex);
        completed = job.done.Total();
        // Live workers are taken in number order. The first one's key picks the source shown as
        // being tried. The lowest nonzero queue position is shown.
        for (const auto& [number, worker] : job.workers) {
            if (worker.ended) continue;
            if (firstKey.empty()) firstKey = worker.key;
            if (worker.state == Job::State::Receiving) {
                ++receiving;
                speed += worker.speed;
            } else if (worker.state == Job::State::Queued) {
                queued = true;
                position = position ? std::min(position, worker.position) : worker.position;
            }
        }
    }
    downloads_.Update(job.id, [&](DownloadTable::Download& d) {
        // A pause or completion made meanwhile is not overwritten.
        if (d.status == kDownloadStopped || d.status == kDownloadCompleted) return;
        for (size_t i = 0; i < d.sources.size() && !trying; ++i)
            if (KeyOf(d.sources[i]) == firstKey) trying = static_cast<int32_t>(i) + 1;
        d.completed = completed;
        d.receivingFrom = receiving;
        d.bytesPerSecond = speed;
        d.tryingHost = trying;
        if (receiving > 0) {
            d.status = kDownloadReceiving;
            d.reason.clear();
        } else if (queued) {
            d.status = kDownloadRemotelyQueued;
            d.reason = "Queued at position " + std::to_string(position);
        } else if (!firstKey.empty()) {
            d.status = kDownloadConnecting;
        }
    });
}

void Downloader::Run(int32_t id) {
    std::optional<DownloadTable::Download> start = downloads_.Find(id);
    if (!start) return;
    std::shared_ptr<Job> job = LoadJob(*start);
    std::error_code ec;
    fs::create_directories(job->partial.parent_path(), ec);
    std::set<std::string> tried;  // sources that failed this round
    bool progressed = false;
    int retryAfter = 0;
    int nextWorker = 0;
    // Ended workers are moved out under the job mutex and joined outside it. A worker that
    // progressed resets its source's failure count. A worker with a reason marks its source tried
    // for this round, and counts a failure if it made no progress. Ending for want of work counts
    // as neither.
    auto joinEnded = [&] {
        struct Ended {
            std::thread thread;
            std::string key;
            bool progressed;
            std::string reason;
            int retryAfter;
        };
        std::vector<Ended> ended;
        {
            std::lock_guard lock(job->mutex);
            for (auto it = job->workers.begin(); it != job->workers.end();) {
                Job::Worker& w = it->second;
                if (!w.ended) {
                    ++it;
                    continue;
                }
                ended.push_back({std::move(w.thread), w.key, w.progressed, w.reason, w.retryAfter});
                it = job->workers.erase(it);
            }
        }
        for (Ended& worker : ended) {
            worker.thread.join();
            std::string key = std::to_string(id) + "/" + worker.key;
            std::lock_guard lock(mutex_);
            if (worker.progressed) {
                progressed = true;
                failures_[key] = 0;
            }
            if (!worker.reason.empty()) {
                tried.insert(worker.key);
                retryAfter = std::max(retryAfter, worker.retryAfter);
                if (!worker.progressed) ++failures_[key];
            }
        }
    };
    auto workersLeft = [&] {
        std::lock_guard lock(job->mutex);
        return job->workers.size();
    };
    // Shuts down this download's sockets and wakes any queue or push wait, then joins every worker
    // before the ranges are saved.
    auto stopAll = [&] {
        {
            std::lock_guard lock(mutex_);
            for (const auto& [fd, owner] : sockets_)
                if (owner == id) ::shutdown(fd, SHUT_RDWR);
            wake_.notify_all();
        }
        while (workersLeft() > 0) {
            std::unique_lock lock(job->mutex);
            job->changed.wait_for(lock, kTick);
            lock.unlock();
            joinEnded();
        }
        SaveInfo(*job);
    };

    auto lastSave = Clock::now();
    while (true) {
        joinEnded();
        if (!StillWanted(id)) return stopAll();
        std::optional<DownloadTable::Download> d = downloads_.Find(id);
        if (!d) return stopAll();
        {
            std::lock_guard lock(job->mutex);
            // Adopts a size the table learned meanwhile, for example from a hit.
            if (!job->size && d->size) job->size = d->size;
        }
        size_t running = workersLeft();
        bool complete;
        {
            std::lock_guard lock(job->mutex);
            complete = job->done.Covers(job->size);
        }
        // Verify and Finish need every worker gone so that no byte is being written. If Verify
        // cleared the ranges, the loop starts fetching again.
        if (complete && running == 0) {
            SaveInfo(*job);
            if (Verify(*job) && Finish(*job)) return;
            continue;
        }

        PreferenceValues v = prefs_.Values();
        // Several sources run at once only when the size is known, because an unknown size allows
        // only one claim.
        size_t most = v.multisource && job->size ? kSourcesAtOnce : 1;
        for (const Source& source : d->sources) {
            if (running >= most || !job->HasWork()) break;
            std::string key = KeyOf(source);
            {
                std::lock_guard lock(mutex_);
                // Skips a source that already failed this round, or that failed kMaxFailures times
                // in a row.
                if (tried.count(key) || failures_[std::to_string(id) + "/" + key] >= kMaxFailures)
                    continue;
            }
            std::lock_guard lock(job->mutex);
            // Each source key has at most one worker.
            if (std::any_of(job->workers.begin(), job->workers.end(),
                            [&](const auto& w) { return w.second.key == key; }))
                continue;
            int number = nextWorker++;
            Job::Worker& worker = job->workers[number];
            worker.key = key;
            worker.thread = std::thread([this, job, number, source] { Work(job, number, source); });
            ++running;
        }

        // Nothing is running and the file is not complete, so every source is tried, failing or
        // without work.
        if (running == 0 && !complete) {
            bool none = d->sources.empty();
            // Progress this round earns an immediate new round over every source.
            if (!none && progressed) {
                // Another round over every source.
                tried.clear();
                progressed = false;
                continue;
            }
            SaveInfo(*job);
            int round;
            {
                std::lock_guard lock(mutex_);
                // A per-download round counter, kept under the bare id, separate from the "id/key"
                // source counters.
                round = failures_[std::to_string(id)]++;
            }
            // The backoff is 5 seconds doubled per round. Round 0 waits 5 s, round 6 waits 320 s,
            // and round 7 or later is capped at 600 s. A larger Retry-After from a busy source
            // wins.
            int wait = std::max(retryAfter, std::min(600, 5 << std::min(round, 7)));
            downloads_.Update(id, [&](DownloadTable::Download& d) {
                if (d.status == kDownloadStopped) return;
                d.receivingFrom = 0;
                d.bytesPerSecond = 0;
                d.tryingHost = 0;
                if (d.sources.empty()) {
                    d.status = kDownloadWaitingForHosts;
                    d.searching = true;
                    return;
                }
                // Sources that came in meanwhile are tried at once.
                if (none) {
                    d.status = kDownloadPending;
                    return;
                }
                d.status = kDownloadWaitingToRetry;
                d.retryAt = std::time(nullptr) + wait;
            });
            return;
        }
        // Progress resets the download's backoff.
        if (progressed) {
            std::lock_guard lock(mutex_);
            failures_[std::to_string(id)] = 0;
        }
        Show(*job);
        bool dirty;
        {
            std::lock_guard lock(job->mutex);
            dirty = job->dirty;
        }
        if (dirty && Clock::now() - lastSave > std::chrono::seconds(1)) {
            SaveInfo(*job);
            lastSave = Clock::now();
        }
        std::unique_lock lock(job->mutex);
        // A worker's notify wakes this wait early. Otherwise it times out after kTick.
        job->changed.wait_for(lock, kTick);
    }
}

// Takes chunks one after another over one kept-alive connection, and reconnects only after a Cut.
// Whatever ends the loop is recorded in the worker entry for joinEnded.
void Downloader::Work(std::shared_ptr<Job> job, int number, Source source) {
    std::string key = KeyOf(source);
    int fd = -1;
    std::string input;
    std::string reason;
    int retryAfter = 0;
    bool progressed = false;
    int idle = 0;  // requests in a row that brought nothing
    while (StillWanted(job->id)) {
        std::optional<Job::Claim> claim = job->Take(number);
        if (!claim) break;
        if (fd < 0) {
            job->SetState(number, Job::State::Connecting);
            fd = Open(*job, source, reason);
            if (fd < 0) break;
            input.clear();
        }
        Want want;
        want.start = claim->start;
        want.end = claim->end;
        // Opened without truncation, since other workers write other spans of the same file.
        want.file = ::open(job->partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (want.file < 0) {
            reason = "Cannot write the partial file";
            break;
        }
        want.reserve = [&](uint64_t at, uint64_t n) { return job->Reserve(number, at, n); };
        want.record = [&](uint64_t at, const char* bytes, uint64_t n) {
            job->Record(at, n, key);
            job->Hash(at, bytes, n);
            progressed = true;
            // Set to -1 so that the ++idle after this request's Done brings it back to 0.
            idle = -1;
        };
        want.speed = [&](int32_t speed) {
            std::lock_guard lock(job->mutex);
            job->workers[number].state = Job::State::Receiving;
            job->workers[number].speed = speed;
            job->changed.notify_all();
        };
        Reply reply;
        Outcome outcome = Request(*job, fd, input, source, want, reply);
        ::close(want.file);
        job->Release(number);
        // Three Done results in a row that wrote nothing end the worker with "No data".
        if (outcome == Outcome::Done && ++idle >= 3) {
            reason = "No data";
            break;
        }
        if (outcome == Outcome::Done) continue;
        // The rest of the body was left unread, so the connection cannot carry another request and
        // is reopened for the next chunk.
        if (outcome == Outcome::Cut) {
            idle = 0;
            Unregister(fd);
            fd = -1;
            continue;
        }
        if (outcome == Outcome::Queued) {
            // Asking again sooner than pollMin counts as flooding.
            job->SetState(number, Job::State::Queued, reply.position);
            auto until =
                Clock::now() + std::chrono::seconds(reply.pollMin) + std::chrono::milliseconds(100);
            // Waits in 100 ms steps so that a pause or Stop ends the wait early.
            while (Clock::now() < until && StillWanted(job->id)) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(100));
            }
            continue;
        }
        // Failed and Busy both end the worker. Only Busy can carry a Retry-After.
        reason = reply.reason.empty() ? "Failed" : reply.reason;
        retryAfter = reply.retryAfter;
        break;
    }
    if (fd >= 0) Unregister(fd);
    job->Release(number);
    std::lock_guard lock(job->mutex);
    Job::Worker& worker = job->workers[number];
    worker.ended = true;
    worker.progressed = progressed;
    worker.reason = reason;
    worker.retryAfter = retryAfter;
    job->changed.notify_all();
}

int Downloader::Open(Job& job, const Source& source, std::string& reason) {
    int fd = -1;
    // A firewalled source is never dialled directly. A push is its only way in.
    if (!source.firewalled) {
        if (!AltLocations::HostAllowed(prefs_, source.address)) {
            reason = "Blocked";
            return -1;
        }
        fd = ConnectTo(source.address, source.port, kIoTimeoutSeconds);
    }
    // A host we cannot reach may still reach us.
    if (fd < 0 && HasServent(source)) fd = AwaitGiv(job, source);
    if (fd < 0) {
        reason = source.firewalled ? "No push reply" : "Could not connect";
        return -1;
    }
    // The socket is registered with the download's id, so stopAll and Stop can shut it down.
    Register(fd, job.id);
    return fd;
}

int Downloader::AwaitGiv(Job& job, const Source& source) {
    std::string key = PushKey(source.servent, source.index);
    {
        std::lock_guard lock(mutex_);
        // Only one push per servent id and index may be in flight. A second caller gets -1 at
        // once.
        if (stopped_ || givs_.count(key)) return -1;
        // -1 marks a push waiting for its GIV. OnGiv's reader replaces it with the socket.
        givs_[key] = -1;
    }
    servent_.SendPush(source.servent, source.index);
    auto until = Clock::now() + kPushWait;
    int fd = -1;
    while (Clock::now() < until) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return stopped_ || givs_[key] >= 0; });
            if (givs_[key] >= 0 || stopped_) break;
        }
        if (!StillWanted(job.id)) break;
    }
    std::lock_guard lock(mutex_);
    fd = givs_[key];
    // Once the entry is erased, a GIV that arrives later finds no waiter and its reader closes it.
    givs_.erase(key);
    if (fd >= 0 && stopped_) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

void Downloader::OnGiv(std::shared_ptr<Servent::Accepted> accepted) {
    // The descriptor is duplicated, so closing the listener's socket object leaves a usable copy.
    int fd = ::dup(accepted->socket.native_handle());
    std::error_code ignored;
    accepted->socket.close(ignored);
    if (fd < 0) return;
    // The listener's socket was non-blocking; the transfers read blocking.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string input = std::move(accepted->bytes);
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            ::close(fd);
            return;
        }
        // Counts the reader threads. Stop waits for the count to reach zero before this object can
        // go.
        ++givThreads_;
    }
    // The line may still be on its way: read it on a thread of its own.
    {
        std::lock_guard lock(mutex_);
        // Registered under id 0 so that Stop's shutdown unblocks the reader's recv.
        sockets_[fd] = 0;
    }
    std::thread([this, fd, input]() mutable {
        SetTimeouts(fd, kIoTimeoutSeconds);
        char buffer[512];
        size_t end;
        // Reads until a blank line, in LF or CRLF form, or until 4 KiB, end of stream or timeout.
        while ((end = input.find("\n\n")) == std::string::npos &&
               (end = input.find("\r\n\r\n")) == std::string::npos && input.size() < kMaxGivLine) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            input.append(buffer, static_cast<size_t>(n));
        }
        std::optional<std::string> key =
            end == std::string::npos ? std::nullopt : PushKeyOfGiv(input);
        bool taken = false;
        std::lock_guard lock(mutex_);
        sockets_.erase(fd);
        if (key) {
            auto waiting = givs_.find(*key);
            // The socket is handed over only to a push still waiting with -1. Any other socket is
            // closed.
            if (waiting != givs_.end() && waiting->second < 0 && !stopped_) {
                waiting->second = fd;
                taken = true;
            }
        }
        if (!taken) ::close(fd);
        --givThreads_;
        wake_.notify_all();
    }).detach();
}

Downloader::Outcome Downloader::Request(Job& job, int fd, std::string& input, const Source& source,
                                        Want& want, Reply& reply) {
    // A download with no hash is fetched by the source's file index and the URL-encoded remote
    // name. Any other download is fetched by its SHA-1 URN.
    std::string target =
        job.sha1.empty() ? "/get/" + std::to_string(source.index) + "/" + UrlEncode(job.remoteName)
                         : "/uri-res/N2R?urn:sha1:" + job.sha1;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + KeyOf(source) +
                          "\r\nUser-Agent: " + (agent_ ? agent_() : "Korvana") +
                          "\r\nRange: bytes=" + std::to_string(want.start) + "-" +
                          std::to_string(want.end - 1) +
                          "\r\nX-Queue: 0.1\r\nConnection: Keep-Alive\r\n";
    if (!job.sha1.empty()) {
        // The other sources we know, for the uploader's mesh.
        std::vector<AltLocations::Location> others;
        if (std::optional<DownloadTable::Download> d = downloads_.Find(job.id))
            for (const Source& s : d->sources)
                if (others.size() < kAltsSent && !s.firewalled && KeyOf(s) != KeyOf(source) &&
                    mesh_.Acceptable({s.address, s.port}))
                    others.push_back({s.address, s.port});
        if (!others.empty()) request += "X-Alt: " + AltLocations::XAlt(others) + "\r\n";
    }
    request += "\r\n";
    if (!SendAll(fd, request)) {
        reply.reason = "Connection lost";
        return Outcome::Failed;
    }
    HeaderBlock head;
    if (!ReadHead(fd, input, kMaxResponseHead, head)) {
        reply.reason = "Connection lost";
        return Outcome::Failed;
    }
    int code = head.StatusCode();
    std::optional<uint64_t> length = Number(head.Get("Content-Length").value_or(""));
    if (!job.sha1.empty()) {
        std::vector<AltLocations::Location> more = mesh_.FromHeaders(head, job.sha1);
        if (!more.empty()) {
            // Locations learned from the reply go into the mesh and also become sources of this
            // download.
            mesh_.Add(job.sha1, more);
            std::vector<Source> sources;
            for (const AltLocations::Location& location : more)
                sources.push_back({location.address, location.port, false});
            downloads_.AddSources(job.id, sources);
        }
        if (std::optional<std::string> urn = head.Get("X-Gnutella-Content-URN")) {
            std::string lower = platform::ToLowerAscii(*urn);
            if (lower.starts_with("urn:sha1:") &&
                NormalizeSha1Base32(std::string_view(*urn).substr(9)) != job.sha1) {
                reply.reason = "Another file";
                return Outcome::Failed;
            }
        }
    }
    if (code == 503) {
        // The body of a refusal, if any, is not read: the connection ends.
        if (length && *length > 0) {
            reply.reason = "Busy";
            return Outcome::Busy;
        }
        std::optional<std::string> queue = head.Get("X-Queue");
        if (!queue) {
            reply.reason = "Busy";
            reply.retryAfter = static_cast<int>(
                std::min<uint64_t>(3600, Number(head.Get("Retry-After").value_or("")).value_or(0)));
            return Outcome::Busy;
        }
        // For example, "position=3, pollMin=45" sets position 3 and pollMin 45. pollMin is capped
        // at 300 and position at 1<<20.
        for (std::string_view rest = *queue; !rest.empty();) {
            size_t comma = rest.find(',');
            std::string_view part = platform::TrimWhite(rest.substr(0, comma));
            size_t equals = part.find('=');
            if (equals != std::string_view::npos) {
                std::string key =
                    platform::ToLowerAscii(platform::TrimWhite(part.substr(0, equals)));
                uint64_t value = Number(part.substr(equals + 1)).value_or(0);
                if (key == "pollmin")
                    reply.pollMin = static_cast<int>(std::min<uint64_t>(value, 300));
                if (key == "position")
                    reply.position = static_cast<int32_t>(std::min<uint64_t>(value, 1 << 20));
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return Outcome::Queued;
    }
    if (code != 200 && code != 206) {
        reply.reason = code == 404 ? "Not found" : "Refused";
        return Outcome::Failed;
    }
    if (!length) {
        reply.reason = "No content length";
        return Outcome::Failed;
    }
    // A 200 reply carries the whole file from byte 0, so its length is the total.
    uint64_t first = 0, total = *length;
    if (code == 206) {
        // "bytes s-e/total"
        std::string text = head.Get("Content-Range").value_or("");
        // For example, "bytes 100-199/1000" gives first=100 and total=1000.
        size_t space = text.find(' '), dash = text.find('-'), slash = text.find('/');
        if (space == std::string::npos || dash == std::string::npos || slash == std::string::npos ||
            !(space < dash && dash < slash)) {
            reply.reason = "Bad range";
            return Outcome::Failed;
        }
        std::optional<uint64_t> s =
            Number(std::string_view(text).substr(space + 1, dash - space - 1));
        std::optional<uint64_t> t = Number(std::string_view(text).substr(slash + 1));
        if (!s || !t) {
            reply.reason = "Bad range";
            return Outcome::Failed;
        }
        first = *s;
        total = *t;
    }
    uint64_t size;
    {
        std::lock_guard lock(job.mutex);
        // The first reply fixes an unknown size, and every claim and this request are clipped to
        // it.
        if (!job.size) {
            job.size = total;
            for (auto& [number, claim] : job.claims) claim.end = std::min(claim.end, total);
            want.end = std::min(want.end, total);
        }
        size = job.size;
    }
    // Every source must agree on the size fixed for the job.
    if (size != total) {
        reply.reason = "Wrong size";
        return Outcome::Failed;
    }
    if (std::optional<DownloadTable::Download> d = downloads_.Find(job.id); d && d->size != total)
        downloads_.Update(job.id, [&](DownloadTable::Download& d) { d.size = total; });
    // Bytes before the wanted start are read past; a reply starting after it is no use.
    if (first > want.start || first + *length > total) {
        reply.reason = "Bad range";
        return Outcome::Failed;
    }

    char buffer[64 * 1024];
    uint64_t received = 0, written = 0;
    auto started = Clock::now();
    auto reported = started - std::chrono::seconds(1);
    while (received < *length) {
        size_t take;
        // Body bytes that ReadHead already buffered with the head are used before the socket is
        // read again.
        if (!input.empty()) {
            take = static_cast<size_t>(std::min<uint64_t>(input.size(), *length - received));
            std::memcpy(buffer, input.data(), take);
            input.erase(0, take);
        } else {
            size_t want_n =
                static_cast<size_t>(std::min<uint64_t>(sizeof buffer, *length - received));
            float limit = prefs_.Values().downloadLimit;
            // downloadLimit is in KiB/s. Each read takes at most a tenth of a second's worth, and
            // never less than 1 KiB, then sleeps until received/rate. At 50 KiB/s the reads are at
            // most 5120 bytes, and 102400 bytes are due at 2 s.
            if (limit > 0) {
                double rate = limit * 1024.0;
                want_n = std::min<size_t>(want_n,
                                          std::max<size_t>(1024, static_cast<size_t>(rate / 10)));
                double due = static_cast<double>(received) / rate;
                double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
                if (due > elapsed)
                    std::this_thread::sleep_for(std::chrono::duration<double>(due - elapsed));
            }
            ssize_t n = ::recv(fd, buffer, want_n, 0);
            if (n <= 0) {
                reply.reason = "Connection lost";
                return Outcome::Failed;
            }
            take = static_cast<size_t>(n);
        }
        uint64_t at = first + received;
        received += take;
        // Skips what lies before the wanted start.
        uint64_t skip = want.start > at ? std::min<uint64_t>(take, want.start - at) : 0;
        at += skip;
        uint64_t rest = take - skip;
        if (rest > 0) {
            uint64_t allowed = want.reserve(at, rest);
            if (allowed > 0) {
                if (::pwrite(want.file, buffer + skip, allowed, static_cast<off_t>(at)) !=
                    static_cast<ssize_t>(allowed)) {
                    reply.reason = "Cannot write the partial file";
                    return Outcome::Failed;
                }
                want.record(at, buffer + skip, allowed);
                written += allowed;
            }
            // Someone else has the rest of this chunk (or we have all we asked for).
            if (allowed < rest) return received < *length ? Outcome::Cut : Outcome::Done;
        }
        auto now = Clock::now();
        double elapsed = std::chrono::duration<double>(now - started).count();
        // Bytes per second written by this request. Skipped or refused bytes do not count.
        int32_t speed =
            elapsed > 0 ? static_cast<int32_t>(static_cast<double>(written) / elapsed) : 0;
        float least = prefs_.Values().minDownloadSpeed;
        // A source gets a 10 s grace period. After that it fails if it writes below
        // minDownloadSpeed KiB/s.
        if (least > 0 && now - started > kSlowGrace && speed < static_cast<int32_t>(least * 1024)) {
            reply.reason = "Too slow";
            return Outcome::Failed;
        }
        // Reported every 250 ms. The first report comes at once, because reported starts a second
        // in the past.
        if (now - reported > std::chrono::milliseconds(250)) {
            reported = now;
            if (want.speed) want.speed(speed);
        }
        if (!StillWanted(job.id)) {
            reply.reason = "Paused";
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

// Fetches [start, end) from one source into file at the same offsets over its own connection, for
// Verify's check file. Nothing is recorded in the job's ranges or hash. Up to 20 requests may be
// made, and the fetch succeeds once at reaches end.
bool Downloader::FetchSpan(Job& job, const Source& source, uint64_t start, uint64_t end, int file) {
    std::string reason;
    int fd = Open(job, source, reason);
    if (fd < 0) return false;
    std::string input;
    uint64_t at = start;
    bool ok = false;
    for (int attempts = 0; attempts < 20 && StillWanted(job.id); ++attempts) {
        Want want;
        want.start = at;
        want.end = end;
        want.file = file;
        want.reserve = [&](uint64_t offset, uint64_t n) {
            // Writes are granted only right at the current position, so the bytes land
            // contiguously from start.
            return offset == at && offset < end ? std::min(n, end - offset) : 0;
        };
        want.record = [&](uint64_t, const char*, uint64_t n) { at += n; };
        Reply reply;
        Outcome outcome = Request(job, fd, input, source, want, reply);
        if (at >= end) {
            ok = true;
            break;
        }
        if (outcome == Outcome::Queued) {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock,
                           std::chrono::seconds(reply.pollMin) + std::chrono::milliseconds(100));
            continue;
        }
        if (outcome != Outcome::Done) break;
    }
    Unregister(fd);
    return ok;
}

bool Downloader::Verify(Job& job) {
    if (job.sha1.empty()) return true;  // nothing to check it against: kept as it came
    // A partial of another length than the file's cannot be it.
    if (SizeOf(job.partial) == job.size && job.Digest() == job.sha1) return true;
    std::map<std::string, uint64_t> bySource;
    {
        std::lock_guard lock(job.mutex);
        // The byte count of every sender key in the received ranges.
        bySource = job.done.BytesBySource();
    }
    // Bytes of unknown origin first, then whoever sent least (cheapest to fetch again).
    std::vector<std::pair<std::string, uint64_t>> suspects(bySource.begin(), bySource.end());
    std::stable_sort(suspects.begin(), suspects.end(), [](const auto& a, const auto& b) {
        if (a.first.empty() != b.first.empty()) return a.first.empty();
        return a.second < b.second;
    });
    fs::path check = job.partial;
    check += ".check";
    std::error_code ec;
    // Only with two or more senders can another source refetch a suspect's spans.
    if (suspects.size() > 1) {
        for (const auto& [suspect, bytes] : suspects) {
            std::vector<RangeMap::Span> spans;
            {
                std::lock_guard lock(job.mutex);
                spans = job.done.Of(suspect);
            }
            std::optional<DownloadTable::Download> d = downloads_.Find(job.id);
            if (!d) return false;
            // Truncated for each suspect, so the check file holds only that suspect's refetched
            // spans.
            int file = ::open(check.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file < 0) break;
            // Each span from the first other source that sends it.
            std::vector<std::string> owners;
            for (const RangeMap::Span& span : spans) {
                std::string owner;
                for (const Source& other : d->sources) {
                    std::string key = KeyOf(other);
                    if (key == suspect) continue;
                    if (FetchSpan(job, other, span.first, span.second, file)) {
                        owner = key;
                        break;
                    }
                }
                // A span no other source could send leaves this suspect untested, and the loop
                // moves on to the next one.
                if (owner.empty()) break;
                owners.push_back(owner);
            }
            ::close(file);
            if (owners.size() != spans.size() || !StillWanted(job.id)) continue;
            // The file is hashed with this suspect's spans replaced by the refetched bytes. A
            // mismatch clears this suspect.
            if (FileSha1(job.partial, check, spans) != job.sha1) continue;
            // The suspect's bytes were the bad ones: the others' take their place.
            std::ifstream in(check, std::ios::binary);
            std::fstream out(job.partial, std::ios::binary | std::ios::in | std::ios::out);
            std::vector<char> buffer(1 << 20);
            for (size_t i = 0; i < spans.size(); ++i) {
                for (uint64_t at = spans[i].first; at < spans[i].second;) {
                    auto n = static_cast<std::streamsize>(
                        std::min<uint64_t>(buffer.size(), spans[i].second - at));
                    in.seekg(static_cast<std::streamoff>(at));
                    in.read(buffer.data(), n);
                    out.seekp(static_cast<std::streamoff>(at));
                    out.write(buffer.data(), n);
                    at += static_cast<uint64_t>(n);
                }
                std::lock_guard lock(job.mutex);
                // The replaced spans are recorded as coming from the sources that refetched them.
                job.done.Add(spans[i].first, spans[i].second, owners[i]);
            }
            out.close();
            fs::remove(check, ec);
            if (!suspect.empty()) Drop(job.id, suspect);
            downloads_.Update(job.id, [&](DownloadTable::Download& d) {
                d.reason = "A source sent bad data; its part was fetched again";
            });
            SaveInfo(job);
            // The hashed bytes changed, so the running hash restarts and Digest rereads the whole
            // partial.
            job.ResetHash();
            return job.Digest() == job.sha1;
        }
        fs::remove(check, ec);
    }
    // One source sent everything, or nobody could be shown at fault: the file
    // starts over. A sole source is at fault; among several, a source goes on
    // its second such file.
    for (const auto& [key, bytes] : suspects) {
        if (key.empty()) continue;
        bool drop = suspects.size() == 1;
        {
            std::lock_guard lock(mutex_);
            // The post-increment means a source's first mismatch is forgiven and its second drops
            // it.
            drop = drop || mismatches_[std::to_string(job.id) + "/" + key]++ > 0;
        }
        if (drop) Drop(job.id, key);
    }
    {
        std::lock_guard lock(job.mutex);
        // The ranges, running hash and partial are all cleared, so the next round fetches the file
        // from scratch.
        job.done.Clear();
    }
    job.ResetHash();
    fs::resize_file(job.partial, 0, ec);
    SaveInfo(job);
    downloads_.Update(job.id, [](DownloadTable::Download& d) {
        d.completed = 0;
        d.reason = "The file did not match its SHA-1; trying other sources";
    });
    return false;
}

bool Downloader::Finish(Job& job) {
    std::optional<DownloadTable::Download> d = downloads_.Find(job.id);
    if (!d) return true;
    std::error_code ec;
    fs::path folder = EngineFile::HostPath(prefs_.Values().downloadFolder);
    fs::create_directories(folder, ec);
    std::string name = DownloadTable::SafeFileName(d->name);
    fs::path target = folder / name;
    // For example, when "song.mp3" exists the file becomes "song (1).mp3", then "song (2).mp3".
    for (int n = 1; fs::exists(target); ++n) {
        fs::path base = fs::path(name).stem(), extension = fs::path(name).extension();
        target = folder / (base.string() + " (" + std::to_string(n) + ")" + extension.string());
    }
    fs::rename(job.partial, target, ec);
    // rename fails across file systems, so the partial is copied and then deleted instead.
    if (ec) {
        fs::copy_file(job.partial, target, ec);
        if (!ec) fs::remove(job.partial, ec);
    }
    if (ec) {
        downloads_.Update(job.id, [](DownloadTable::Download& d) {
            d.status = kDownloadStopped;
            d.reason = "Cannot move the file into the downloads folder";
        });
        // The download ends stopped with a reason. Its partial stays in place.
        return true;
    }
    fs::remove(job.info, ec);
    // The hosts that sent good bytes have the file: the mesh learns them.
    if (!job.sha1.empty()) {
        std::map<std::string, uint64_t> senders;
        {
            std::lock_guard lock(job.mutex);
            senders = job.done.BytesBySource();
        }
        std::vector<AltLocations::Location> good;
        for (const Source& source : d->sources)
            if (!source.firewalled && senders.count(KeyOf(source)))
                good.push_back({source.address, source.port});
        mesh_.Add(job.sha1, good);
    }
    std::string path = target.string();
    downloads_.Update(job.id, [&](DownloadTable::Download& d) {
        d.status = kDownloadCompleted;
        d.completed = d.size;
        d.path = path;
        d.receivingFrom = 0;
        d.bytesPerSecond = 0;
        d.tryingHost = 0;
        d.reason.clear();
    });
    return true;
}

}  // namespace engine
