#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

// The background SHA-1 hasher of shared files: one thread working through
// a queue, streaming each file in fixed chunks (memory stays flat whatever
// the size) and pausing between chunks so that it uses at most its share of
// one core: after a chunk that took t it waits t * (100 - speed) / speed.
// The speed (1-100) is read before every pause, so a change takes effect at
// the next chunk.
//
// A file whose size or modification time differs before, during or after
// hashing from what the job says is reported Changed (the caller looks at
// it again); a file that cannot be opened or read is Unreadable.
class Hasher {
  public:
    struct Job {
        std::string path;
        uint64_t size = 0;
        int64_t mtimeNs = 0;
    };
    enum class Outcome { Hashed, Changed, Unreadable, Stopped };
    struct Result {
        Outcome outcome = Outcome::Stopped;
        std::string sha1;  // Base32, when Hashed
    };
    // Called on the hasher thread after each job.
    using DoneHandler = std::function<void(const Job&, const Result&)>;
    // Waits between chunks; the default waits on a timer that Stop cuts short.
    using Waiter = std::function<void(std::chrono::nanoseconds pause)>;

    static constexpr size_t kChunkSize = 1 << 20;

    explicit Hasher(DoneHandler done, Waiter wait = {});
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // Ends the current job (Stopped) and the thread; jobs left are dropped.
    void Stop();

    void Enqueue(Job job);
    // Drops the queued jobs (not the one being hashed) and returns them.
    std::deque<Job> Clear();
    // Jobs queued or being hashed.
    size_t Pending() const;

    void SetSpeed(int32_t speed);
    int32_t Speed() const { return speed_; }

    // Files hashed to the end since the hasher started.
    uint64_t FilesHashed() const { return filesHashed_; }

    // The pause after a chunk of work at a speed (clamped to 1-100).
    static std::chrono::nanoseconds PauseFor(std::chrono::nanoseconds work, int32_t speed);

    // Hashes one file on the calling thread, paced like the thread's jobs.
    Result HashFile(const Job& job);

  private:
    void Run();
    void Wait(std::chrono::nanoseconds pause);

    DoneHandler done_;
    Waiter wait_;
    std::atomic<int32_t> speed_{100};
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> filesHashed_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool busy_ = false;
    std::thread thread_;
};

}  // namespace engine
