/*
 * Tests Hasher, which computes the base32 SHA-1 of a file chunk by chunk, pausing between chunks
 * so that hashing takes only the share of a core set by SetSpeed. HashFile runs a Job
 * synchronously and returns Hashed, Unreadable or Changed. Enqueue hands jobs to the hasher's own
 * thread, which reports each one through the callback given to the constructor. An optional second
 * constructor argument receives each pause length.
 */
#include "engine/share/Hasher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <condition_variable>
#include <fstream>

#include "EngineTestSupport.h"

using namespace engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Builds a job from the file's current size and modification time in nanoseconds; if stat fails,
// the zeroed struct gives size 0 and time 0.
Hasher::Job JobFor(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {path.string(), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class HasherTest : public engine_test::EngineTest {
  protected:
    fs::path Write(const std::string& name, const std::string& bytes) {
        fs::path path = machine_.Scratch() / name;
        testing_support::WriteFile(path, bytes);
        return path;
    }
};

}  // namespace

TEST_F(HasherTest, KnownVectorsAndLargeFilesMatchSha1sum) {
    // With no callback, only the synchronous HashFile is used.
    Hasher hasher(nullptr);
    struct Case {
        std::string bytes;
        std::string sha1;
    } cases[] = {
        {"", "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"},
        {"abc", "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
        {"The quick brown fox jumps over the lazy dog", "F7KODRT2FUUPZ3MET3Q3W5XHHENZH2YS"}};
    for (const Case& c : cases) {
        Hasher::Result result = hasher.HashFile(JobFor(Write("vector", c.bytes)));
        EXPECT_EQ(result.outcome, Hasher::Outcome::Hashed);
        EXPECT_EQ(result.sha1, c.sha1);
    }
    // Sizes around the chunk boundary and several chunks.
    for (size_t size : {Hasher::kChunkSize - 1, Hasher::kChunkSize, Hasher::kChunkSize + 1,
                        3 * Hasher::kChunkSize + 12345}) {
        // Sizes one below, at and one above the chunk size, and several whole chunks plus a
        // remainder. Each is filled by MakeFile with a pattern taken from size % 97.
        fs::path file = machine_.Scratch() / ("big" + std::to_string(size));
        MakeFile(file, size, static_cast<int>(size % 97));
        Hasher::Result result = hasher.HashFile(JobFor(file));
        EXPECT_EQ(result.outcome, Hasher::Outcome::Hashed);
        EXPECT_EQ(result.sha1, Sha1sumBase32(file)) << size;
    }
}

TEST_F(HasherTest, FilesThatCannotBeReadAreReportedNotFatal) {
    Hasher hasher(nullptr);
    fs::path folder = machine_.Scratch() / "folder";
    fs::create_directories(folder);
    fs::path missing = machine_.Scratch() / "missing";
    // Reading this process's own memory at offset 0 fails with an I/O error, even for root.
    fs::path failing = machine_.Scratch() / "failing";
    fs::create_symlink("/proc/self/mem", failing);
    for (const fs::path& path : {folder, missing, failing}) {
        Hasher::Job job = JobFor(path);
        job.path = path.string();
        // Each of these paths is reported as Unreadable rather than ending the test.
        EXPECT_EQ(hasher.HashFile(job).outcome, Hasher::Outcome::Unreadable) << path;
    }
}

TEST_F(HasherTest, AFileChangedWhileBeingHashedIsReportedChanged) {
    fs::path file = machine_.Scratch() / "growing";
    MakeFile(file, 3 * Hasher::kChunkSize);
    // The job records the size before hashing starts, so the bytes appended during the pause make
    // the file differ from its job.
    Hasher::Job job = JobFor(file);
    // The pause after the first chunk is where another program writes.
    Hasher hasher(nullptr,
                  [&](std::chrono::nanoseconds) { std::ofstream(file, std::ios::app) << "more"; });
    // Below full speed the hasher pauses after a chunk, and that pause is where the callback
    // appends.
    hasher.SetSpeed(50);
    EXPECT_EQ(hasher.HashFile(job).outcome, Hasher::Outcome::Changed);
    // A job whose size is already out of date is not hashed at all.
    Hasher::Job stale = job;
    // The file itself is unchanged, but the job's size no longer matches it.
    stale.size += 1;
    EXPECT_EQ(hasher.HashFile(stale).outcome, Hasher::Outcome::Changed);
}

TEST_F(HasherTest, PauseKeepsTheHasherToItsShareOfACore) {
    struct Case {
        int32_t speed;
        std::chrono::nanoseconds pause;
    } cases[] = {{100, 0ns}, {50, 10ms}, {25, 30ms}, {1, 990ms}, {0, 990ms}, {500, 0ns}};
    // The cases fit pause = work × (100 − speed) / speed: 10 ms of work at speed 50 gives 10 ms,
    // at 25 gives 30 ms and at 1 gives 990 ms. Speed 0 is taken as 1 and 500 as 100, which gives
    // 0.
    for (const Case& c : cases) EXPECT_EQ(Hasher::PauseFor(10ms, c.speed), c.pause) << c.speed;
}

TEST_F(HasherTest, ASpeedChangeTakesEffectAtTheNextChunk) {
    fs::path file = machine_.Scratch() / "paced";
    MakeFile(file, 4 * Hasher::kChunkSize);
    std::vector<std::chrono::nanoseconds> pauses;
    // The callback needs the hasher it is passed to, so the pointer is set after construction and
    // before hashing.
    Hasher* self = nullptr;
    Hasher hasher(nullptr, [&](std::chrono::nanoseconds pause) {
        pauses.push_back(pause);
        self->SetSpeed(100);  // the user moves the slider to full speed
    });
    self = &hasher;
    hasher.SetSpeed(20);
    Hasher::Result result = hasher.HashFile(JobFor(file));
    EXPECT_EQ(result.outcome, Hasher::Outcome::Hashed);
    EXPECT_EQ(result.sha1, Sha1sumBase32(file));
    // Only the first chunk pauses: once the speed is 100 the pause is zero, and the callback is
    // not called again for the other three chunks.
    ASSERT_EQ(pauses.size(), 1u);
    // The first pause was taken at speed 20, so it was not zero.
    EXPECT_GT(pauses[0].count(), 0);
}

TEST_F(HasherTest, QueuedJobsAreHashedOnTheHasherThread) {
    std::mutex mutex;
    std::condition_variable done;
    std::map<std::string, std::string> results;
    // The callback runs on the hasher thread, so the map is guarded by the mutex, and each call
    // wakes the waiting test.
    Hasher hasher([&](const Hasher::Job& job, const Hasher::Result& result) {
        std::lock_guard lock(mutex);
        results[job.path] = result.sha1;
        done.notify_all();
    });
    fs::path a = Write("a", "abc"), b = Write("b", "");
    hasher.Enqueue(JobFor(a));
    hasher.Enqueue(JobFor(b));
    std::unique_lock lock(mutex);
    // Waits up to 30 s for both results; the predicate is checked under the lock.
    ASSERT_TRUE(done.wait_for(lock, 30s, [&] { return results.size() == 2; }));
    EXPECT_EQ(results[a.string()], "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
    EXPECT_EQ(results[b.string()], "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
    // Both files count, the empty one included.
    EXPECT_EQ(hasher.FilesHashed(), 2u);
}

TEST_F(HasherTest, StopEndsALongPauseAndDropsTheQueue) {
    fs::path file = machine_.Scratch() / "slow";
    MakeFile(file, 2 * Hasher::kChunkSize);
    std::atomic<int> finished{0};
    auto hasher =
        std::make_unique<Hasher>([&](const Hasher::Job&, const Hasher::Result&) { ++finished; });
    // At speed 1 each pause is 99 times the chunk's work, so the five jobs would take a long time
    // without Stop.
    hasher->SetSpeed(1);  // minutes of pauses for a fast chunk
    for (int i = 0; i < 5; ++i) hasher->Enqueue(JobFor(file));
    // Stop returns despite the pause in progress, leaves nothing queued, and not all five jobs
    // finish.
    hasher->Stop();
    EXPECT_EQ(hasher->Pending(), 0u);
    EXPECT_LT(finished.load(), 5);
}
