/*
 * Runs whole engines against each other over loopback sockets to test the transfer path end to
 * end. It covers serving shared files over HTTP by URN or by index and name, downloading from one
 * or several sources, resuming from .part and .part.info files, dropping sources that send bad
 * bytes, push downloads from firewalled hosts, and alternate locations. TransferTest starts each
 * engine in its own folder and shuts them all down before draining posted work. FakeSource is a
 * scripted HTTP source whose sent ranges can be read back, and curl and sha1sum act as independent
 * client and checker.
 */
#include <arpa/inet.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"
#include "engine/transfer/HttpRequest.h"

using namespace engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Polls every 10 ms by plain sleeping, without pumping posted UI work as PumpUntil does. Waiting
// is bounded so that a stall fails instead of hanging.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds deadline = 120s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs curl and returns its HTTP status; the body goes to `out`.
int Curl(const std::string& url, const fs::path& out, const std::string& range = "") {
    // -w prints only the status code to stdout because the body goes to the file. -g stops curl
    // from treating brackets and braces in the URL as globs, and -r adds a Range request.
    std::string command = "curl -s -g -o '" + out.string() + "' -w '%{http_code}' ";
    if (!range.empty()) command += "-r " + range + " ";
    command += "'" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char code[16] = {};
    size_t n = std::fread(code, 1, sizeof code - 1, pipe);
    ::pclose(pipe);
    // When nothing is read, as when curl cannot be started, the result is -1.
    return n ? std::atoi(code) : -1;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A source that serves one file from memory by its SHA-1, and can lie: it
// records every range it sends, can corrupt the first reply, refuse
// everything after it, or hold its replies until another source has sent one.
class FakeSource {
  public:
    // corruptFirst flips bytes in the first reply only. refuseAfterFirst answers 503 to any
    // request once a reply has been sent. waitFor holds each reply until that other source has
    // sent one or is being torn down.
    struct Options {
        bool corruptFirst = false;
        bool refuseAfterFirst = false;
        FakeSource* waitFor = nullptr;
    };

    FakeSource(std::string content, Options options)
        : content_(std::move(content)), options_(options) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port is left at 0, so the kernel picks a free loopback port, which getsockname then
        // reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        ::listen(listener_, 8);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // One accepting thread hands each connection to a thread of its own. It ends when accept
        // fails, which the destructor causes by shutting the listener down.
        accepter_ = std::thread([this] {
            while (true) {
                int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                // fds_ and threads_ are also used by the destructor, so they change only under the
                // lock.
                std::lock_guard lock(mutex_);
                fds_.push_back(fd);
                threads_.emplace_back([this, fd] { Serve(fd); });
            }
        });
    }
    // The order matters. Accepting stops and its thread is joined first, so threads_ stops
    // growing. Then stopped_ is set and every connection is shut down so that blocked recv calls
    // return. Sources waiting on this one through waitFor are woken, and only then are the threads
    // joined and the sockets closed.
    ~FakeSource() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepter_.join();
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        served_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        // Descriptors are closed after the joins, so no serving thread can touch a number that has
        // been handed out again.
        for (int fd : fds_) ::close(fd);
    }

    uint16_t Port() const { return port_; }
    DownloadTable::Source Source() const { return {inet_addr("127.0.0.1"), port_, false}; }
    // The byte ranges sent, [first, last + 1).
    std::vector<std::pair<uint64_t, uint64_t>> Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    // Answers requests on one connection in turn. It reads until a blank line ends the header,
    // takes the requested range or the whole file, optionally waits, replies 206 and records the
    // span. It returns when the peer closes or a send falls short.
    void Serve(int fd) {
        std::string input;
        char buffer[4096];
        while (true) {
            size_t end;
            while ((end = input.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                input.append(buffer, static_cast<size_t>(n));
            }
            std::string head = input.substr(0, end);
            // Bytes after the header stay in input for the next request on the same connection.
            input.erase(0, end + 4);
            // Without a Range header the whole file is sent. For an open range such as bytes=100-,
            // sscanf fills only first, so last stays at the file's final byte.
            uint64_t first = 0, last = content_.size() - 1;
            if (size_t range = head.find("Range: bytes="); range != std::string::npos)
                std::sscanf(head.c_str() + range + 13, "%lu-%lu", &first, &last);
            // An end past the file is cut back: with 1000 bytes, bytes=900-5000 sends bytes 900 to
            // 999.
            last = std::min<uint64_t>(last, content_.size() - 1);
            // The wait ends when the other source records its first span or is being torn down,
            // and gives up after 60 s.
            if (options_.waitFor) {
                std::unique_lock lock(options_.waitFor->mutex_);
                options_.waitFor->served_.wait_for(lock, 60s, [&] {
                    return !options_.waitFor->sent_.empty() || options_.waitFor->stopped_;
                });
            }
            std::string body = content_.substr(first, last - first + 1);
            {
                std::lock_guard lock(mutex_);
                // The 503 reply is not recorded, so Sent() lists only bodies that were actually
                // sent, and the connection stays open for further requests.
                if (options_.refuseAfterFirst && !sent_.empty()) {
                    std::string refusal =
                        "HTTP/1.1 503 Busy\r\nRetry-After: 3600\r\nContent-Length: 0\r\n\r\n";
                    ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
                    continue;
                }
                // Every 97th byte within the first 4096 is inverted. The length and headers stay
                // right, but the content no longer matches its hash.
                if (options_.corruptFirst && sent_.empty())
                    for (size_t i = 0; i < std::min<size_t>(body.size(), 4096); i += 97)
                        body[i] = static_cast<char>(~body[i]);
            }
            std::string reply =
                "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                "/" + std::to_string(content_.size()) + "\r\n\r\n" + body;
            // A short send means the peer went away, and the span is then left unrecorded.
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(reply.size()))
                return;
            {
                std::lock_guard lock(mutex_);
                // Stored as [first, last + 1), so span lengths are end - first.
                sent_.emplace_back(first, last + 1);
            }
            // Wakes any source that waits on this one through waitFor.
            served_.notify_all();
        }
    }

    std::string content_;
    Options options_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread accepter_;
    std::mutex mutex_;
    std::condition_variable served_;
    bool stopped_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::vector<std::pair<uint64_t, uint64_t>> sent_;
};

// Sums the span lengths: {0, 10} and {20, 25} give 15.
uint64_t Bytes(const std::vector<std::pair<uint64_t, uint64_t>>& spans) {
    uint64_t total = 0;
    for (const auto& [first, end] : spans) total += end - first;
    return total;
}

// Sources are told apart by port, since every source in these tests listens on 127.0.0.1.
bool HasSource(const DownloadTable::Download& d, uint16_t port) {
    return std::any_of(d.sources.begin(), d.sources.end(),
                       [&](const DownloadTable::Source& s) { return s.port == port; });
}

class TransferTest : public engine_test::EngineTest {
  protected:
    // Engines are shut down before they are destroyed, and posted work is drained afterwards, so
    // nothing they posted reaches the next test.
    ~TransferTest() override {
        for (auto& engine : engines_) engine->Shutdown();
        engines_.clear();
        engine_test::DrainPostedWork();
    }

    // Each engine gets its own folder with a Data subfolder under the test machine. Listen(0) must
    // return nonzero, and transfers start before the engine is returned. engines_ owns the engine
    // so that the fixture shuts it down.
    Engine& Start(const std::string& name) {
        fs::path folder = machine_.Root() / name;
        fs::create_directories(folder / "Data");
        auto engine = std::make_unique<Engine>(folder.string());
        Preferences& prefs = engine->Prefs();
        // The loopback address and this engine's Partials and Downloads folders are put under
        // numeric preference keys. Later checks expect finished files in Downloads.
        prefs.Put(6, platform::Variant(static_cast<uint32_t>(inet_addr("127.0.0.1"))));
        prefs.Put(62, platform::Variant((folder / "Partials").string()));
        prefs.Put(33, platform::Variant((folder / "Downloads").string()));
        EXPECT_NE(engine->Gnutella().Listen(0), 0);
        engine->Transfers().Start();
        engines_.push_back(std::move(engine));
        return *engines_.back();
    }

    // The file is written with seed 7, so two engines sharing the same size hold identical bytes
    // under one SHA-1.
    fs::path Share(Engine& engine, const std::string& name, size_t size) {
        fs::path folder = fs::path(engine.Folder()) / "Shared";
        fs::create_directories(folder);
        MakeFile(folder / name, size, 7);
        // WaitIdle is awaited for up to 60 s, so the file is hashed and listed before a test asks
        // for it by URN or by index.
        engine.Share().SetHashSpeed(100);
        engine.Share().SetFolders({folder.string()}, false);
        EXPECT_TRUE(engine.Share().WaitIdle(60s));
        return folder / name;
    }

    // Waits until the download completes; false (with its reason) when it does not.
    testing::AssertionResult Completes(Engine& engine, int32_t id) {
        if (WaitFor([&] {
                auto d = engine.Downloads().Find(id);
                return d && d->status == kDownloadCompleted;
            }))
            return testing::AssertionSuccess();
        auto d = engine.Downloads().Find(id);
        return testing::AssertionFailure()
               << "status " << (d ? d->status : 0) << ": " << (d ? d->reason : "");
    }

    std::string Base(Engine& engine) {
        return "http://127.0.0.1:" + std::to_string(engine.Gnutella().ListenPort());
    }

    std::vector<std::unique_ptr<Engine>> engines_;
};

}  // namespace

TEST_F(TransferTest, CurlFetchesASharedFileByItsUrnWholeOrARangeAndNothingElse) {
    Engine& server = Start("server");
    fs::path file = Share(server, "movie clip.avi", 300000);
    std::string sha1 = Sha1sumBase32(file);
    std::string content = Read(file);
    fs::path out = machine_.Root() / "out.bin";

    // A request without Range gets 200 and the whole body.
    EXPECT_EQ(Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out), 200);
    EXPECT_EQ(Read(out), content);
    // The upload table follows the body to its last byte.
    ASSERT_EQ(server.Uploads().Ids().size(), 1u);
    int32_t upload = server.Uploads().Ids().front();
    // The upload turns completed only once its sent count reaches the file size.
    EXPECT_TRUE(WaitFor([&] { return server.Uploads().Find(upload)->status == kUploadCompleted; }));
    EXPECT_EQ(server.Uploads().Find(upload)->sent, content.size());
    // curl's -r 1000-1999 is inclusive, so 1000 bytes come back with 206.
    EXPECT_EQ(Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out, "1000-1999"), 206);
    EXPECT_EQ(Read(out), content.substr(1000, 1000));
    // The /get/ form addresses the share by index and URL-encoded name. The open range 299990-
    // returns the last 10 of the 300000 bytes.
    int32_t index = server.Share().FileIds().front();
    EXPECT_EQ(
        Curl(Base(server) + "/get/" + std::to_string(index) + "/movie%20clip.avi", out, "299990-"),
        206);
    EXPECT_EQ(Read(out), content.substr(299990));

    // Paths outside the shares, unknown hashes and indexes with another name get nothing.
    for (std::string target : {"/get/" + std::to_string(index) + "/..%2F..%2Fetc%2Fpasswd",
                               std::string("/../../etc/passwd"), std::string("/etc/passwd"),
                               "/uri-res/N2R?urn:sha1:" + std::string(32, 'A')}) {
        // Each target must give 404 and no passwd-like text: an encoded dot-dot in a /get/ name,
        // plain paths, and a well-formed but unknown hash of 32 A's.
        EXPECT_EQ(Curl(Base(server) + target, out), 404) << target;
        EXPECT_EQ(Read(out).find("root:"), std::string::npos);
    }
    // A range that starts past the 300000-byte file gets 416.
    EXPECT_EQ(Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out, "400000-"), 416);
    // The three successful requests above are counted against this shared file.
    EXPECT_GE(server.Share().FindFile(index)->uploaded, 3u);
}

TEST_F(TransferTest, ADownloadFromASourceIsVerifiedAndResumesAfterARestart) {
    Engine& server = Start("server");
    fs::path file = Share(server, "big file.bin", 3 * 1024 * 1024 + 17);
    std::string sha1 = Sha1sumBase32(file);
    DownloadTable::Source source{inet_addr("127.0.0.1"), server.Gnutella().ListenPort(), false};

    // Half of the file is already in the partials folder, as a stopped engine left it.
    fs::path client = machine_.Root() / "client";
    fs::create_directories(client / "Partials");
    {
        // The partial holds the first half of the file. Its info file gives the name, the full
        // size and one source, and the engine reads these when it starts.
        std::string content = Read(file);
        std::ofstream(client / "Partials" / (sha1 + ".part"), std::ios::binary)
            << content.substr(0, content.size() / 2);
        std::ofstream(client / "Partials" / (sha1 + ".part.info"))
            << "big file.bin\n"
            << content.size() << "\n127.0.0.1:" << source.port << "\n";
    }
    // The engine starts after the files are written, so it picks up the download from Partials.
    Engine& downloader = Start("client");
    ASSERT_EQ(downloader.Downloads().Ids().size(), 1u);
    int32_t id = downloader.Downloads().Ids().front();
    // completed counts the bytes already in the partial: (3 MiB + 17) / 2 rounds down to 1572872.
    EXPECT_EQ(downloader.Downloads().Find(id)->completed, fs::file_size(file) / 2);
    ASSERT_TRUE(WaitFor([&] {
        return downloader.Downloads().Find(id)->status == kDownloadCompleted;
    })) << downloader.Downloads().Find(id)->reason;
    DownloadTable::Download done = *downloader.Downloads().Find(id);
    // The finished file must match the sha1sum hash, sit in Downloads, and leave neither partial
    // file behind.
    EXPECT_EQ(Sha1sumBase32(done.path), sha1);
    EXPECT_EQ(fs::path(done.path).parent_path(), client / "Downloads");
    EXPECT_FALSE(fs::exists(client / "Partials" / (sha1 + ".part")));
    EXPECT_FALSE(fs::exists(client / "Partials" / (sha1 + ".part.info")));
}

TEST_F(TransferTest, ACorruptPartialIsDiscardedAndTheFileStillCompletes) {
    Engine& server = Start("server");
    fs::path file = Share(server, "song.mp3", 200000);
    std::string sha1 = Sha1sumBase32(file);
    fs::path client = machine_.Root() / "client";
    fs::create_directories(client / "Partials");
    // The partial has no info file and holds 100000 'x' bytes that do not match the file. The
    // download is then added by hand.
    std::ofstream(client / "Partials" / (sha1 + ".part"), std::ios::binary)
        << std::string(100000, 'x');
    Engine& downloader = Start("client");
    int32_t id = downloader.Downloads().Add(
        "song.mp3", fs::file_size(file), sha1,
        {{inet_addr("127.0.0.1"), server.Gnutella().ListenPort(), false}});
    ASSERT_TRUE(WaitFor([&] {
        return downloader.Downloads().Find(id)->status == kDownloadCompleted;
    })) << downloader.Downloads().Find(id)->reason;
    EXPECT_EQ(Sha1sumBase32(downloader.Downloads().Find(id)->path), sha1);
}

TEST_F(TransferTest, AnUploadOverTheSlotLimitIsQueuedAndReportedSo) {
    Engine& server = Start("server");
    server.Prefs().Put(46, platform::Variant(int32_t{1}));
    server.Prefs().Put(48, platform::Variant(20.0f));  // slow enough to hold the slot
    fs::path file = Share(server, "slow.bin", 400000);
    std::string sha1 = Sha1sumBase32(file);
    fs::path out = machine_.Root() / "first.bin";
    // curl runs on its own thread because it blocks until the slowed body is done. The wait below
    // makes sure its upload is listed before the second request arrives.
    std::thread first([&] { Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out); });
    ASSERT_TRUE(WaitFor([&] { return !server.Uploads().Ids().empty(); }));

    Engine& downloader = Start("client");
    int32_t id = downloader.Downloads().Add(
        "slow.bin", fs::file_size(file), sha1,
        {{inet_addr("127.0.0.1"), server.Gnutella().ListenPort(), false}});
    // The second request must end up queued remotely, and the server must list it as queued at
    // position 1.
    ASSERT_TRUE(WaitFor(
        [&] { return downloader.Downloads().Find(id)->status == kDownloadRemotelyQueued; }));
    bool queuedUpload = false;
    for (int32_t upload : server.Uploads().Ids())
        if (auto u = server.Uploads().Find(upload);
            u && u->status == kUploadQueued && u->queuePosition == 1)
            queuedUpload = true;
    EXPECT_TRUE(queuedUpload);
    // Lifting the limit mid-way hands the rest of the body to the kernel.
    server.Prefs().Put(48, platform::Variant(0.0f));
    // Joining curl means the first body is complete before it is compared with the file.
    first.join();
    EXPECT_EQ(Read(out), Read(file));
    // Once the first upload is done, the queued download goes ahead and completes.
    EXPECT_TRUE(
        WaitFor([&] { return downloader.Downloads().Find(id)->status == kDownloadCompleted; }));
}

TEST(HttpRequestTest, RequestLinesTargetsAndRanges) {
    HttpRequest request;
    size_t used = 0;
    // Parse gives Done for a complete header. The hash is read after URN:SHA1: in any case and
    // stored in upper case.
    ASSERT_EQ(
        HttpRequest::Parse("GET /uri-res/N2R?URN:SHA1:plsthipqgsszts5fjupakuzwugyqypfb HTTP/1.1\r\n"
                           "Range: bytes=0-\r\n\r\n",
                           request, used),
        HeaderBlock::Status::Done);
    EXPECT_EQ(request.sha1, "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB");
    // The /get/ form sets byIndex, the decimal index and the percent-decoded name, and HTTP/1.0
    // leaves http11 false.
    ASSERT_EQ(HttpRequest::Parse("GET /get/2468/Foo%20bar.mp3 HTTP/1.0\r\n\r\n", request, used),
              HeaderBlock::Status::Done);
    EXPECT_TRUE(request.byIndex);
    EXPECT_EQ(request.index, 2468u);
    EXPECT_EQ(request.name, "Foo bar.mp3");
    EXPECT_FALSE(request.http11);
    // Another method, a missing version and HTTP/2 are all errors.
    for (const char* bad : {"POST / HTTP/1.1\r\n\r\n", "GET /x\r\n\r\n", "GET / HTTP/2\r\n\r\n"})
        EXPECT_EQ(HttpRequest::Parse(bad, request, used), HeaderBlock::Status::Error) << bad;
    // A 9000-character request line with no end is refused as an error.
    EXPECT_EQ(HttpRequest::Parse("GET /" + std::string(9000, 'a'), request, used),
              HeaderBlock::Status::Error);

    using Span = std::optional<std::pair<uint64_t, uint64_t>>;
    struct Case {
        const char* value;
        Span span;
    } cases[] = {
        {"bytes=0-", std::pair<uint64_t, uint64_t>{0, 99}},
        {"bytes=10-19", std::pair<uint64_t, uint64_t>{10, 19}},
        {"bytes=90-500", std::pair<uint64_t, uint64_t>{90, 99}},
        {"bytes=-10", std::pair<uint64_t, uint64_t>{90, 99}},
        {"bytes=100-", std::nullopt},
        {"bytes=20-10", std::nullopt},
        {"bytes=a-", std::nullopt},
        {"bytes=0-1,5-6", std::nullopt},
        {"items=0-", std::nullopt},
    };
    // Range resolves against a 100-byte file into inclusive first and last. An end past the file
    // is cut (90-500 gives 90-99), and a suffix -10 means the last ten bytes. A start at or past
    // the end, a reversed or non-numeric range, several ranges or another unit give nothing.
    for (const Case& c : cases) EXPECT_EQ(HttpRequest::Range(c.value, 100), c.span) << c.value;
}

TEST_F(TransferTest, MultiSourceFetchesFromEverySourceAtOnceAndOneAtATimeWhenOff) {
    struct Case {
        // With multisource on, both sources must serve. With it off, the second source must have
        // served nothing.
        bool multisource;
        bool secondServes;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        // Each case uses fresh folders named by its tag, because the engines from the earlier case
        // are still running.
        std::string tag = c.multisource ? "on" : "off";
        Engine& first = Start("first-" + tag);
        Engine& second = Start("second-" + tag);
        fs::path file = Share(first, "shared.bin", 4 * 1024 * 1024 + 321);
        // Both shares have the same size and seed, so they hold the same bytes under one SHA-1.
        Share(second, "shared.bin", 4 * 1024 * 1024 + 321);
        std::string sha1 = Sha1sumBase32(file);
        Engine& client = Start("client-" + tag);
        // Key 47 gets the case's multisource flag, and it is set before Add so the download starts
        // with it.
        client.Prefs().Put(47, platform::Variant(c.multisource));
        int32_t id = client.Downloads().Add(
            "shared.bin", fs::file_size(file), sha1,
            {{inet_addr("127.0.0.1"), first.Gnutella().ListenPort(), false},
             {inet_addr("127.0.0.1"), second.Gnutella().ListenPort(), false}});
        ASSERT_TRUE(Completes(client, id)) << tag;
        EXPECT_EQ(Sha1sumBase32(client.Downloads().Find(id)->path), sha1) << tag;
        EXPECT_FALSE(first.Uploads().Ids().empty()) << tag;
        EXPECT_EQ(!second.Uploads().Ids().empty(), c.secondServes) << tag;
    }
}

TEST_F(TransferTest, ABadSourceIsFoundAndOnlyItsRangesAreFetchedAgain) {
    fs::path original = machine_.Root() / "original.bin";
    MakeFile(original, 3 * 1024 * 1024 + 100000, 3);
    std::string content = Read(original);
    std::string sha1 = Sha1sumBase32(original);
    // The bad source sends one chunk with wrong bytes, then refuses; the good
    // one answers once that chunk is in, so both have sent part of the file.
    FakeSource bad(content, {.corruptFirst = true, .refuseAfterFirst = true});
    FakeSource good(content, {.waitFor = &bad});

    Engine& client = Start("client");
    // Good is listed first but holds its replies until bad has sent one, so bad's corrupted chunk
    // is in before good sends anything.
    int32_t id =
        client.Downloads().Add("file.bin", content.size(), sha1, {good.Source(), bad.Source()});
    ASSERT_TRUE(Completes(client, id));
    DownloadTable::Download done = *client.Downloads().Find(id);
    EXPECT_EQ(Sha1sumBase32(done.path), sha1);
    EXPECT_TRUE(HasSource(done, good.Port()));
    // The download must keep the good source and drop the bad one.
    EXPECT_FALSE(HasSource(done, bad.Port()));

    // The good source sent every byte once: its own part, then the bad one's part again.
    std::vector<std::pair<uint64_t, uint64_t>> badSent = bad.Sent(), goodSent = good.Sent();
    // Bad sent exactly one chunk before refusing. Good's spans add up to the file size and include
    // bad's span, so every byte came once from good and only bad's span was fetched again.
    ASSERT_EQ(badSent.size(), 1u);
    EXPECT_EQ(Bytes(goodSent), content.size());
    EXPECT_NE(std::find(goodSent.begin(), goodSent.end(), badSent.front()), goodSent.end());
}

TEST_F(TransferTest, ASourceThatSentTheWholeBadFileIsDroppedAndAnotherFinishesIt) {
    fs::path original = machine_.Root() / "original.bin";
    MakeFile(original, 300000, 4);
    std::string content = Read(original);
    std::string sha1 = Sha1sumBase32(original);
    // With only the bad source listed, the whole file arrives corrupted, fails the hash, and that
    // source is dropped. Only then is the good source added.
    FakeSource bad(content, {.corruptFirst = true});
    FakeSource good(content, {});
    Engine& client = Start("client");
    int32_t id = client.Downloads().Add("file.bin", content.size(), sha1, {bad.Source()});
    // The test waits for the source to leave the list rather than for a status, because the
    // download cannot finish without another source.
    ASSERT_TRUE(WaitFor([&] { return !HasSource(*client.Downloads().Find(id), bad.Port()); }));
    // The bad source sent all 300000 bytes before it was dropped.
    EXPECT_EQ(Bytes(bad.Sent()), content.size());
    client.Downloads().AddSources(id, {good.Source()});
    ASSERT_TRUE(Completes(client, id));
    EXPECT_EQ(Sha1sumBase32(client.Downloads().Find(id)->path), sha1);
    // The good source sends all 300000 bytes again, so none of the bad source's bytes were kept.
    EXPECT_EQ(Bytes(good.Sent()), content.size());
}

TEST_F(TransferTest, ARestartResumesExactlyTheRangesTheInfoFileLacks) {
    fs::path original = machine_.Root() / "original.bin";
    MakeFile(original, 3 * 1024 * 1024, 5);
    std::string content = Read(original);
    std::string sha1 = Sha1sumBase32(original);
    FakeSource source(content, {});
    // The first and last megabyte arrived in an earlier run; the middle did not.
    constexpr uint64_t kMiB = 1024 * 1024;
    fs::path client = machine_.Root() / "client";
    fs::create_directories(client / "Partials");
    {
        std::string partial = content;
        std::fill(partial.begin() + kMiB, partial.begin() + 2 * kMiB, 'x');
        std::ofstream(client / "Partials" / (sha1 + ".part"), std::ios::binary) << partial;
        std::ofstream(client / "Partials" / (sha1 + ".part.info"))
            << "resumed.bin\n"
            << content.size() << "\n127.0.0.1:" << source.Port() << "\nranges\n0-" << kMiB - 1
            << " 127.0.0.1:1\n"
            << 2 * kMiB << "-" << 3 * kMiB - 1 << " -\n";
    }
    Engine& engine = Start("client");
    ASSERT_EQ(engine.Downloads().Ids().size(), 1u);
    int32_t id = engine.Downloads().Ids().front();
    // completed counts only the listed ranges: two of the three MiB, or 2097152 bytes.
    EXPECT_EQ(engine.Downloads().Find(id)->completed, 2 * kMiB);
    ASSERT_TRUE(Completes(engine, id));
    EXPECT_EQ(Read(engine.Downloads().Find(id)->path), content);
    // The source is asked once, for exactly the missing span [1048576, 2097152).
    EXPECT_EQ(source.Sent(), (std::vector<std::pair<uint64_t, uint64_t>>{{kMiB, 2 * kMiB}}));
}

TEST_F(TransferTest, AFirewalledSourceIsReachedByAPushAndItsGiv) {
    // The downloader is an ultrapeer; the sharer a leaf behind a firewall.
    Engine& client = Start("client");
    client.Net().ForceMode(true, Net::Gnutella);
    client.Net().Connect(Net::Gnutella);
    Engine& sharer = Start("sharer");
    // Keys 26 and 17 are set before sharing and connecting, and with them the sharer's hit is
    // expected to carry the firewalled flag, as checked below.
    sharer.Prefs().Put(26, platform::Variant(true));
    sharer.Prefs().Put(17, platform::Variant(false));
    sharer.Net().Connect(Net::Gnutella);
    fs::path file = Share(sharer, "walled garden.mp3", 500000);
    std::string sha1 = Sha1sumBase32(file);
    // The sharer dials the client, and the test waits until the client counts exactly one Gnutella
    // node.
    sharer.Net().ConnectTo("127.0.0.1", client.Gnutella().ListenPort());
    ASSERT_TRUE(WaitFor([&] { return client.Net().Nodes().ConnectedCount(Net::Gnutella) == 1; }));

    int32_t sid = client.Searches().Start("walled garden", 0, {});
    // The test waits until FindResult(sid, 1) yields a result, then takes its single host.
    ASSERT_TRUE(WaitFor([&] { return client.Searches().FindResult(sid, 1).has_value(); }));
    SearchTable::Result result = *client.Searches().FindResult(sid, 1);
    ASSERT_EQ(result.hosts.size(), 1u);
    SearchTable::Host host = result.hosts[0];
    EXPECT_TRUE(host.firewalled);
    // As behind a real firewall, the address in the hit takes no connections.
    int32_t id = client.Downloads().Add(result.name, result.size, result.sha1,
                                        {{host.address, 1, true, host.servent, host.index}});
    // Port 1 takes no connections, so completing means the file came over a connection the sharer
    // made to the client.
    ASSERT_TRUE(Completes(client, id));
    EXPECT_EQ(Sha1sumBase32(client.Downloads().Find(id)->path), sha1);
    ASSERT_FALSE(sharer.Uploads().Ids().empty());
    // The sharer's last upload must be marked completed.
    EXPECT_EQ(sharer.Uploads().Find(sharer.Uploads().Ids().back())->status, kUploadCompleted);
}

TEST_F(TransferTest, AlternateLocationsTravelBetweenUploadsAndDownloadsButNeverToOurselves) {
    Engine& server = Start("server");
    Engine& other = Start("other");
    fs::path file = Share(server, "mesh.bin", 2 * 1024 * 1024);
    Share(other, "mesh.bin", 2 * 1024 * 1024);
    std::string sha1 = Sha1sumBase32(file);
    Engine& client = Start("client");
    client.Prefs().SetList(Preferences::List::BlockedRanges, {"127.0.0.2:no:"});
    auto at = [](Engine& e) { return "127.0.0.1:" + std::to_string(e.Gnutella().ListenPort()); };

    // A downloader tells the server about other sources, the server itself among them.
    fs::path out = machine_.Root() / "out.bin", headers = machine_.Root() / "headers.txt";
    std::string command = "curl -s -D '" + headers.string() + "' -o '" + out.string() +
                          "' -r 0-9 -H 'X-Alt: " + at(server) + ", " + at(other) + ", " +
                          at(client) + ", 127.0.0.2:6346' '" + Base(server) +
                          "/uri-res/N2R?urn:sha1:" + sha1 + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string head = Read(headers);
    // The reply names the file's URN and passes on an X-Alt that includes other but not the server
    // itself.
    EXPECT_NE(head.find("X-Gnutella-Content-URN: urn:sha1:" + sha1), std::string::npos) << head;
    EXPECT_NE(head.find("X-Alt: "), std::string::npos) << head;
    EXPECT_NE(head.find(at(other)), std::string::npos) << head;
    EXPECT_EQ(head.find(at(server)), std::string::npos) << head;

    // The client learns the other source from the reply, but not itself nor a blocked host.
    int32_t id =
        client.Downloads().Add("mesh.bin", fs::file_size(file), sha1,
                               {{inet_addr("127.0.0.1"), server.Gnutella().ListenPort(), false}});
    ASSERT_TRUE(Completes(client, id));
    DownloadTable::Download done = *client.Downloads().Find(id);
    EXPECT_EQ(Sha1sumBase32(done.path), sha1);
    EXPECT_TRUE(HasSource(done, other.Gnutella().ListenPort()));
    EXPECT_FALSE(HasSource(done, client.Gnutella().ListenPort()));
    EXPECT_FALSE(HasSource(done, 6346));
}

TEST_F(TransferTest, AResultWithoutASha1IsFetchedByItsIndexAndName) {
    Engine& server = Start("server");
    fs::path file = Share(server, "no hash #1.txt", 150000);
    // Only one file is shared, so the first file id is the index that the source carries.
    int32_t index = server.Share().FileIds().front();
    Engine& client = Start("client");
    // An empty hash and a source that carries the share's index lead the download to ask for the
    // file by index and name.
    int32_t id = client.Downloads().Add("no hash #1.txt", fs::file_size(file), "",
                                        {{inet_addr("127.0.0.1"),
                                          server.Gnutella().ListenPort(),
                                          false,
                                          {},
                                          static_cast<uint32_t>(index)}});
    ASSERT_TRUE(Completes(client, id));
    EXPECT_EQ(Read(client.Downloads().Find(id)->path), Read(file));
    // The hash stays empty after the download completes.
    EXPECT_TRUE(client.Downloads().Find(id)->sha1.empty());
}

TEST_F(TransferTest, ARemovedDownloadLeavesNoPartialAndDoesNotComeBackAfterARestart) {
    const std::string sha1 = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
    fs::path partials = machine_.Root() / "client" / "Partials";
    fs::create_directories(partials);
    std::ofstream(partials / (sha1 + ".part"), std::ios::binary) << std::string(5000, 'a');
    // The info file gives the name gone.bin, a size of 10000 and a source on port 1.
    std::ofstream(partials / (sha1 + ".part.info")) << "gone.bin\n10000\n127.0.0.1:1\n";
    Engine& first = Start("client");
    ASSERT_EQ(first.Downloads().Ids().size(), 1u);
    // The removal may finish after Remove returns, so the test polls until both files are gone.
    first.Downloads().Remove(first.Downloads().Ids().front());
    EXPECT_TRUE(WaitFor([&] {
        return !fs::exists(partials / (sha1 + ".part")) &&
               !fs::exists(partials / (sha1 + ".part.info"));
    }));
    // Starting the same folder again after shutting down must find no download.
    first.Shutdown();
    Engine& again = Start("client");
    EXPECT_TRUE(again.Downloads().Ids().empty());
}

TEST_F(TransferTest, AFileIsCheckedWholeWhenTheHashRanWhileItsRangesCameIn) {
    constexpr uint64_t kMiB = 1024 * 1024;
    fs::path original = machine_.Root() / "original.bin";
    MakeFile(original, 3 * kMiB, 6);
    std::string content = Read(original);
    std::string sha1 = Sha1sumBase32(original);
    // An earlier run left some ranges; the source's first reply is corrupted.
    // The bytes on disk are hashed from the partial, the source's as they
    // arrive, so a bad range must still show once the file is complete.
    struct Case {
        const char* name;
        std::string partial;
        std::string ranges;
        bool corruptFirst;
        std::pair<uint64_t, uint64_t> firstReply;
    } cases[] = {
        {"bad bytes at the start, then the rest read back",
         content,
         std::to_string(kMiB) + "-" + std::to_string(3 * kMiB - 1) + " -\n",
         true,
         {0, kMiB}},
        {"the start read back, then bad bytes in a hole",
         content,
         "0-" + std::to_string(kMiB - 1) + " -\n" + std::to_string(2 * kMiB) + "-" +
             std::to_string(3 * kMiB - 1) + " -\n",
         true,
         {kMiB, 2 * kMiB}},
        // Every byte is there and right, but the partial runs on past the end.
        {"a partial longer than the file",
         content + "trailing bytes",
         "0-" + std::to_string(3 * kMiB - 1) + " -\n",
         false,
         {0, kMiB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh source per case, so Sent() holds only this case's replies.
        FakeSource source(content, {.corruptFirst = c.corruptFirst});
        // &c - cases is the case's index, which gives each case its own engine folder while
        // earlier engines keep running.
        std::string folder = "client-" + std::to_string(&c - cases);
        fs::path partials = machine_.Root() / folder / "Partials";
        fs::create_directories(partials);
        std::ofstream(partials / (sha1 + ".part"), std::ios::binary) << c.partial;
        std::ofstream(partials / (sha1 + ".part.info"))
            << "checked.bin\n"
            << content.size() << "\n127.0.0.1:" << source.Port() << "\nranges\n"
            << c.ranges;
        Engine& engine = Start(folder);
        ASSERT_EQ(engine.Downloads().Ids().size(), 1u);
        int32_t id = engine.Downloads().Ids().front();
        ASSERT_TRUE(Completes(engine, id));
        EXPECT_EQ(Read(engine.Downloads().Find(id)->path), content);
        // The file was found bad and fetched again from its first byte.
        std::vector<std::pair<uint64_t, uint64_t>> sent = source.Sent();
        ASSERT_FALSE(sent.empty());
        // The first reply fills the hole the ranges left: [0, 1048576) in the first case and
        // [1048576, 2097152) in the second.
        EXPECT_EQ(sent.front(), c.firstReply);
        // After the full check fails, the last three replies are [0, 1048576), [1048576, 2097152)
        // and [2097152, 3145728), in order.
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(std::vector(sent.end() - 3, sent.end()),
                  (std::vector<std::pair<uint64_t, uint64_t>>{
                      {0, kMiB}, {kMiB, 2 * kMiB}, {2 * kMiB, 3 * kMiB}}));
    }
}
