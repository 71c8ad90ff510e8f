#include <arpa/inet.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"
#include "engine/transfer/HttpRequest.h"

using namespace engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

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
    std::string command = "curl -s -g -o '" + out.string() + "' -w '%{http_code}' ";
    if (!range.empty()) command += "-r " + range + " ";
    command += "'" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char code[16] = {};
    size_t n = std::fread(code, 1, sizeof code - 1, pipe);
    ::pclose(pipe);
    return n ? std::atoi(code) : -1;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TransferTest : public engine_test::EngineTest {
  protected:
    ~TransferTest() override {
        for (auto& engine : engines_) engine->Shutdown();
        engines_.clear();
        engine_test::DrainPostedWork();
    }

    Engine& Start(const std::string& name) {
        fs::path folder = machine_.Root() / name;
        fs::create_directories(folder / "Data");
        auto engine = std::make_unique<Engine>(folder.string());
        Preferences& prefs = engine->Prefs();
        prefs.Put(6, platform::Variant(static_cast<uint32_t>(inet_addr("127.0.0.1"))));
        prefs.Put(62, platform::Variant((folder / "Partials").string()));
        prefs.Put(33, platform::Variant((folder / "Downloads").string()));
        EXPECT_NE(engine->Gnutella().Listen(0), 0);
        engine->Transfers().Start();
        engines_.push_back(std::move(engine));
        return *engines_.back();
    }

    fs::path Share(Engine& engine, const std::string& name, size_t size) {
        fs::path folder = fs::path(engine.Folder()) / "Shared";
        fs::create_directories(folder);
        MakeFile(folder / name, size, 7);
        engine.Share().SetHashSpeed(100);
        engine.Share().SetFolders({folder.string()}, false);
        EXPECT_TRUE(engine.Share().WaitIdle(60s));
        return folder / name;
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

    EXPECT_EQ(Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out), 200);
    EXPECT_EQ(Read(out), content);
    EXPECT_EQ(Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out, "1000-1999"), 206);
    EXPECT_EQ(Read(out), content.substr(1000, 1000));
    int32_t index = server.Share().FileIds().front();
    EXPECT_EQ(
        Curl(Base(server) + "/get/" + std::to_string(index) + "/movie%20clip.avi", out, "299990-"),
        206);
    EXPECT_EQ(Read(out), content.substr(299990));

    // Paths outside the shares, unknown hashes and indexes with another name get nothing.
    for (std::string target : {"/get/" + std::to_string(index) + "/..%2F..%2Fetc%2Fpasswd",
                               std::string("/../../etc/passwd"), std::string("/etc/passwd"),
                               "/uri-res/N2R?urn:sha1:" + std::string(32, 'A')}) {
        EXPECT_EQ(Curl(Base(server) + target, out), 404) << target;
        EXPECT_EQ(Read(out).find("root:"), std::string::npos);
    }
    EXPECT_EQ(Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out, "400000-"), 416);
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
        std::string content = Read(file);
        std::ofstream(client / "Partials" / (sha1 + ".part"), std::ios::binary)
            << content.substr(0, content.size() / 2);
        std::ofstream(client / "Partials" / (sha1 + ".part.info"))
            << "big file.bin\n"
            << content.size() << "\n127.0.0.1:" << source.port << "\n";
    }
    Engine& downloader = Start("client");
    ASSERT_EQ(downloader.Downloads().Ids().size(), 1u);
    int32_t id = downloader.Downloads().Ids().front();
    EXPECT_EQ(downloader.Downloads().Find(id)->completed, fs::file_size(file) / 2);
    ASSERT_TRUE(WaitFor([&] {
        return downloader.Downloads().Find(id)->status == kDownloadCompleted;
    })) << downloader.Downloads().Find(id)->reason;
    DownloadTable::Download done = *downloader.Downloads().Find(id);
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
    std::thread first([&] { Curl(Base(server) + "/uri-res/N2R?urn:sha1:" + sha1, out); });
    ASSERT_TRUE(WaitFor([&] { return !server.Uploads().Ids().empty(); }));

    Engine& downloader = Start("client");
    int32_t id = downloader.Downloads().Add(
        "slow.bin", fs::file_size(file), sha1,
        {{inet_addr("127.0.0.1"), server.Gnutella().ListenPort(), false}});
    ASSERT_TRUE(WaitFor(
        [&] { return downloader.Downloads().Find(id)->status == kDownloadRemotelyQueued; }));
    bool queuedUpload = false;
    for (int32_t upload : server.Uploads().Ids())
        if (auto u = server.Uploads().Find(upload);
            u && u->status == kUploadQueued && u->queuePosition == 1)
            queuedUpload = true;
    EXPECT_TRUE(queuedUpload);
    server.Prefs().Put(48, platform::Variant(0.0f));
    first.join();
    EXPECT_TRUE(
        WaitFor([&] { return downloader.Downloads().Find(id)->status == kDownloadCompleted; }));
}

TEST(HttpRequestTest, RequestLinesTargetsAndRanges) {
    HttpRequest request;
    size_t used = 0;
    ASSERT_EQ(
        HttpRequest::Parse("GET /uri-res/N2R?URN:SHA1:plsthipqgsszts5fjupakuzwugyqypfb HTTP/1.1\r\n"
                           "Range: bytes=0-\r\n\r\n",
                           request, used),
        HeaderBlock::Status::Done);
    EXPECT_EQ(request.sha1, "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB");
    ASSERT_EQ(HttpRequest::Parse("GET /get/2468/Foo%20bar.mp3 HTTP/1.0\r\n\r\n", request, used),
              HeaderBlock::Status::Done);
    EXPECT_TRUE(request.byIndex);
    EXPECT_EQ(request.index, 2468u);
    EXPECT_EQ(request.name, "Foo bar.mp3");
    EXPECT_FALSE(request.http11);
    for (const char* bad : {"POST / HTTP/1.1\r\n\r\n", "GET /x\r\n\r\n", "GET / HTTP/2\r\n\r\n"})
        EXPECT_EQ(HttpRequest::Parse(bad, request, used), HeaderBlock::Status::Error) << bad;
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
    for (const Case& c : cases) EXPECT_EQ(HttpRequest::Range(c.value, 100), c.span) << c.value;
}
