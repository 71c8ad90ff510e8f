/*
 * Computes SHA-1 hashes of queued files on one worker thread, started by the constructor and
 * joined by Stop. Enqueue feeds queue_ under mutex_, and Run takes one job at a time and passes
 * every result except Stopped to done_ on the worker thread. HashFile reads each file in chunks
 * and pauses after each one, so hashing takes about speed percent of wall time. A file whose size,
 * modification time or identity differs from the job's, before or after reading, is reported as
 * Changed.
 */
#include "engine/share/Hasher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/share/HashText.h"

namespace engine {

namespace {

struct FileStamp {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool regular = false;
};

FileStamp StampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            S_ISREG(st.st_mode)};
}

bool Matches(const FileStamp& stamp, const Hasher::Job& job) {
    return stamp.regular && stamp.size == job.size && stamp.mtimeNs == job.mtimeNs;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Frees the OpenSSL context on every return path; a failed allocation leaves ctx null, which
// HashFile checks before use.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Hasher::Hasher(DoneHandler done, Waiter wait) : done_(std::move(done)), wait_(std::move(wait)) {
    thread_ = std::thread([this] { Run(); });
}

Hasher::~Hasher() {
    Stop();
}

void Hasher::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Pending jobs are dropped and Enqueue refuses new ones from now on; a file being hashed
        // stops at its next chunk.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // The joinable check lets Stop run again from the destructor without a second join.
    if (thread_.joinable()) thread_.join();
}

void Hasher::Enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
}

// Only jobs not yet started are returned; the one in progress still finishes and reaches done_.
std::deque<Hasher::Job> Hasher::Clear() {
    std::lock_guard lock(mutex_);
    std::deque<Job> dropped;
    dropped.swap(queue_);
    return dropped;
}

size_t Hasher::Pending() const {
    std::lock_guard lock(mutex_);
    // The running job counts as pending until its handler has returned and Run takes the lock
    // again.
    return queue_.size() + (busy_ ? 1 : 0);
}

void Hasher::SetSpeed(int32_t speed) {
    // Read by the worker at each chunk, so a change also applies to the file in progress.
    speed_ = std::clamp(speed, 1, 100);
}

std::chrono::nanoseconds Hasher::PauseFor(std::chrono::nanoseconds work, int32_t speed) {
    speed = std::clamp(speed, 1, 100);
    // Scaled so work is speed percent of the total: 4 ms of work at speed 25 gives 4 × 75 / 25 =
    // 12 ms of pause, and speed 100 gives none.
    return work * (100 - speed) / speed;
}

void Hasher::Wait(std::chrono::nanoseconds pause) {
    if (wait_) {
        wait_(pause);
        return;
    }
    std::unique_lock lock(mutex_);
    // Ends early once Stop sets stopping_, so a long pause does not hold up shutdown.
    wake_.wait_for(lock, pause, [this] { return stopping_.load(); });
}

Hasher::Result Hasher::HashFile(const Job& job) {
    Fd file{::open(job.path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return {Outcome::Unreadable, {}};
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return {Outcome::Unreadable, {}};
    if (!S_ISREG(st.st_mode)) return {Outcome::Unreadable, {}};
    // A file already different from the queued stamp is not read at all.
    if (!Matches(StampOf(st), job)) return {Outcome::Changed, {}};
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    DigestContext digest;
    if (!digest.ctx || EVP_DigestInit_ex(digest.ctx, EVP_sha1(), nullptr) != 1)
        return {Outcome::Unreadable, {}};
    std::vector<unsigned char> buffer(kChunkSize);
    uint64_t total = 0;
    for (;;) {
        auto started = std::chrono::steady_clock::now();
        size_t filled = 0;
        // Fill the whole chunk so that the pacing sees even pieces of work.
        while (filled < buffer.size()) {
            ssize_t n = ::read(file.fd, buffer.data() + filled, buffer.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {Outcome::Unreadable, {}};
            if (n == 0) break;
            filled += static_cast<size_t>(n);
        }
        if (filled == 0) break;
        EVP_DigestUpdate(digest.ctx, buffer.data(), filled);
        total += filled;
        if (stopping_) return {Outcome::Stopped, {}};
        int32_t speed = speed_;
        if (speed < 100) {
            auto pause = PauseFor(std::chrono::steady_clock::now() - started, speed);
            if (pause.count() > 0) Wait(pause);
            if (stopping_) return {Outcome::Stopped, {}};
        }
        // A short chunk means end of file was reached, so no further read is needed.
        if (filled < buffer.size()) break;
    }

    struct stat after {};
    struct stat byPath {};
    // After reading, the byte count, the open file's stamp, and the stamp and inode of whatever
    // now sits at the path must all still match; otherwise the file changed or was replaced during
    // hashing and the digest is discarded.
    if (total != job.size || ::fstat(file.fd, &after) != 0 || !Matches(StampOf(after), job) ||
        ::stat(job.path.c_str(), &byPath) != 0 || !Matches(StampOf(byPath), job) ||
        byPath.st_ino != st.st_ino || byPath.st_dev != st.st_dev)
        return {Outcome::Changed, {}};

    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.ctx, out, &length);
    return {Outcome::Hashed, EncodeBase32(std::span<const uint8_t>(out, length))};
}

void Hasher::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        Result result = HashFile(job);
        // A stopped job gets no handler call and the thread exits.
        if (result.outcome == Outcome::Stopped) {
            std::lock_guard lock(mutex_);
            busy_ = false;
            return;
        }
        if (result.outcome == Outcome::Hashed) ++filesHashed_;
        if (done_) done_(job, result);
    }
}

}  // namespace engine
