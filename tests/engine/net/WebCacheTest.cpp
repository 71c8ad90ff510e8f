/*
 * Tests discovery through web caches by running WebCache against LoopbackCache, a small HTTP
 * server on loopback whose answers the test chooses per path, then checking what lands in a
 * HostCache. The fixture runs one io_context on its own thread, shared by the server and the
 * WebCache. It records every finished round through the round listener, so Round can wait for one
 * with a timeout. paths_ must be filled before a round starts, because the server reads it on the
 * io thread. Two plain tests check URL and body parsing without any network.
 */
#include "engine/net/WebCache.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace engine;

namespace {

// A web cache script on loopback: answers each GET with what the responder
// gives for its target (nothing: holds the connection without answering).
class LoopbackCache {
  public:
    using Responder = std::function<std::optional<std::string>(const std::string& target)>;

    // Binds port 0 on loopback and starts accepting at once; Port reads back the real port.
    LoopbackCache(asio::io_context& io, Responder responder)
        : acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}),
          responder_(std::move(responder)) {
        Accept();
    }
    uint16_t Port() const { return acceptor_.local_endpoint().port(); }
    // Prefixes the path with this server's address; tests register caches with the result.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }
    std::vector<std::string> Targets() const {
        // Returns a copy taken under the lock, because targets_ is appended on the io thread.
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // Requests whose target starts with the path.
    size_t Asked(const std::string& path) const {
        size_t n = 0;
        // rfind with position 0 is a starts-with test, so "/v1" also counts "/v1?cache=1&...".
        // Each match adds the bool, 0 or 1.
        for (const std::string& target : Targets()) n += target.rfind(path, 0) == 0;
        return n;
    }
    // Meant to run on the io thread, and the fixture's destructor posts it there. Closing the held
    // sockets ends the sessions that were never answered.
    void Close() {
        std::error_code ignored;
        acceptor_.close(ignored);
        for (auto& socket : held_) socket->close(ignored);
    }

  private:
    // Owns one connection's socket and buffers. The shared_ptr copies in each handler keep it
    // alive until the last handler runs.
    struct Session {
        explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        std::string in;
        std::string out;
    };

    void Accept() {
        // Any accept error, including the one Close causes, ends the accept chain, because Accept
        // is not called again.
        acceptor_.async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            auto session = std::make_shared<Session>(std::move(socket));
            // Reads up to the blank line that ends the request head; any body is ignored.
            asio::async_read_until(
                session->socket, asio::dynamic_buffer(session->in), "\r\n\r\n",
                [this, session](const std::error_code& ec, size_t) {
                    if (ec) return;
                    // Example: "GET /v2?get=1 HTTP/1.1" gives the target "/v2?get=1", the text
                    // between the first and the last space.
                    std::string line = session->in.substr(0, session->in.find("\r\n"));
                    size_t space = line.find(' ');
                    std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
                    {
                        std::lock_guard lock(mutex_);
                        targets_.push_back(target);
                    }
                    // The responder runs on the io thread after the target is recorded, so Targets
                    // also lists requests that got no reply.
                    std::optional<std::string> reply = responder_(target);
                    if (!reply) {
                        // An aliasing shared_ptr: it points at the socket but owns the whole
                        // session, so the connection stays open until Close.
                        held_.push_back(
                            std::shared_ptr<asio::ip::tcp::socket>(session, &session->socket));
                        return;
                    }
                    session->out = std::move(*reply);
                    // out lives in the session, which the completion handler keeps alive until the
                    // write ends.
                    asio::async_write(session->socket, asio::buffer(session->out),
                                      [session](const std::error_code&, size_t) {
                                          std::error_code ignored;
                                          // Shutting down and closing after the write ends the
                                          // response, which matters for replies without a usable
                                          // length.
                                          session->socket.shutdown(
                                              asio::ip::tcp::socket::shutdown_both, ignored);
                                          session->socket.close(ignored);
                                      });
                });
            // The next accept is queued right away, before this request is read, so requests can
            // overlap.
            Accept();
        });
    }

    asio::ip::tcp::acceptor acceptor_;
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    // Sockets of requests left unanswered; nothing but Close ends them.
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> held_;
};

std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool Has(const std::string& target, const std::string& part) {
    return target.find(part) != std::string::npos;
}

class WebCacheTest : public testing::Test {
  protected:
    WebCacheTest() {
        WebCache::Settings settings;
        // A short timeout, so any request left unanswered ends a round quickly.
        settings.timeout = std::chrono::milliseconds(500);
        web_ = std::make_unique<WebCache>(
            io_, cache_, [] { return "Korvana/1.2.3.4"; }, settings);
        // The listener runs on the io thread; the mutex and condition variable hand its result to
        // the test thread.
        web_->SetRoundListener([this](Net net, WebCache::Outcome outcome) {
            std::lock_guard lock(mutex_);
            rounds_.emplace_back(net, outcome);
            done_.notify_all();
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stops the cache first, then closes the server on the io thread, releases the work guard,
    // stops the context and joins. Posting Close keeps acceptor and socket calls on the thread
    // that runs their handlers.
    ~WebCacheTest() override {
        web_->Stop();
        asio::post(io_, [this] { server_.Close(); });
        work_.reset();
        io_.stop();
        thread_.join();
    }

    // Runs one round and returns how it ended (bounded wait: a hang fails).
    std::optional<WebCache::Outcome> Round(Net net) {
        std::unique_lock lock(mutex_);
        // Counting before Discover lets this round's report be told apart from earlier ones.
        size_t before = rounds_.size();
        // The lock is released around Discover, so a listener that fires before Discover returns
        // can take the mutex without deadlocking.
        lock.unlock();
        web_->Discover(net);
        lock.lock();
        if (!done_.wait_for(lock, std::chrono::seconds(30),
                            [&] { return rounds_.size() > before; }))
            return std::nullopt;
        // Checks that the finished round was for the network that was asked about.
        EXPECT_EQ(rounds_.back().first, net);
        return rounds_.back().second;
    }

    std::vector<std::string> HostsOf(Net net) const {
        std::vector<std::string> out;
        for (const HostCache::Host& host : cache_.Hosts(net))
            out.push_back(host.address.ToString());
        // Sorted so comparisons do not depend on the order hosts were added.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Answers by path; the map is filled before the first request.
    std::map<std::string, std::function<std::optional<std::string>(const std::string&)>> paths_;

    asio::io_context io_;
    // Keeps run() on the io thread from returning while no work is queued.
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    HostCache cache_;
    // Unknown paths get a bare 404. The lookup key is the target up to the first '?', so query
    // parameters never affect it.
    LoopbackCache server_{io_, [this](const std::string& target) -> std::optional<std::string> {
                              std::string path = target.substr(0, target.find('?'));
                              auto found = paths_.find(path);
                              if (found == paths_.end())
                                  return std::string("HTTP/1.1 404 Not Found\r\n\r\n");
                              return found->second(target);
                          }};
    // Declared after server_ and cache_, so it is destroyed before them.
    std::unique_ptr<WebCache> web_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::pair<Net, WebCache::Outcome>> rounds_;
    std::thread thread_;
};

}  // namespace

TEST(WebCacheParseTest, UrlsAreHttpOnlyWithHostPortAndTarget) {
    // Each case gives the text, whether it parses, and the expected host, port and target. By
    // these cases the host comes out lowercased, the port defaults to 80, the target defaults to
    // "/", and a fragment is dropped.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
        const char* target;
    } cases[] = {
        {"http://cache.example.org/gwc.php", true, "cache.example.org", 80, "/gwc.php"},
        {" HTTP://Cache.Example.org:8080 ", true, "cache.example.org", 8080, "/"},
        {"http://1.2.3.4:81?x=1#top", true, "1.2.3.4", 81, "/?x=1"},
        {"http://[::1]:6346/c", true, "::1", 6346, "/c"},
        {"https://cache.example.org/", false, "", 0, ""},
        {"ftp://cache.example.org/", false, "", 0, ""},
        {"http://", false, "", 0, ""},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:70000/", false, "", 0, ""},
        {"http://host:x/", false, "", 0, ""},
        {"http://user@host/", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
        {"http://host/\r\nX-Evil: 1", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::optional<WebCache::Url> url = WebCache::ParseUrl(c.text);
        // An ASSERT here stops the whole test at the first case whose parse result differs.
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
    }
    EXPECT_EQ(WebCache::ParseUrl("http://h:8080/")->HostHeader(), "h:8080");
    EXPECT_EQ(WebCache::ParseUrl("http://h/")->HostHeader(), "h");
}

TEST(WebCacheParseTest, BodiesOfBothFormsGiveReachableHostsAndCacheAddresses) {
    // Only two of the eight host lines survive: loopback, 0.x, multicast, a missing or zero port
    // and a host name are all dropped. Upper-case H is accepted, and a third field becomes the
    // age. Both u and U lines add URLs, https included, but ftp does not.
    WebCache::Reply newer = WebCache::ParseBody(
        "h|1.2.3.4:6346|100\r\nH|5.6.7.8:6347\nh|127.0.0.1:6346|1\nh|0.1.2.3:6346\n"
        "h|224.0.0.1:6346\nh|1.2.3.4\nh|1.2.3.4:0\nh|name.example:6346\n"
        "u|http://other.example/c.php|5\nU|https://secure.example/\nu|ftp://x/\n"
        "i|pong|Cache 1.0|gnutella\nx|what|ever\n");
    EXPECT_TRUE(newer.newer);
    EXPECT_FALSE(newer.error);
    ASSERT_EQ(newer.hosts.size(), 2u);
    EXPECT_EQ(newer.hosts[0].address.ToString(), "1.2.3.4:6346");
    EXPECT_EQ(newer.hosts[0].age, 100);
    EXPECT_EQ(newer.hosts[1].address.ToString(), "5.6.7.8:6347");
    EXPECT_EQ(newer.urls,
              (std::vector<std::string>{"http://other.example/c.php", "https://secure.example/"}));

    // One address and one URL come out of the older form; unreadable is 1, so not every other line
    // counts against the body.
    WebCache::Reply older =
        WebCache::ParseBody("10.0.0.1:6346\n\nhttp://other.example/\nPONG 1.0\nsomething else\n");
    EXPECT_FALSE(older.newer);
    EXPECT_EQ(older.hosts.size(), 1u);
    EXPECT_EQ(older.urls.size(), 1u);
    EXPECT_EQ(older.unreadable, 1u);

    // An ERROR line in either form marks the reply as an error.
    EXPECT_TRUE(WebCache::ParseBody("ERROR: no hosts\n").error);
    EXPECT_TRUE(WebCache::ParseBody("i|update|ERROR|bad\n").error);

    std::string many;
    // 300 host lines where i % 250 repeats the first 50 addresses; the result is capped at
    // kMaxHostsPerReply.
    for (int i = 0; i < 300; ++i) many += "h|1.2.3." + std::to_string(i % 250) + ":6346\n";
    EXPECT_EQ(WebCache::ParseBody(many).hosts.size(), WebCache::kMaxHostsPerReply);
}

TEST_F(WebCacheTest, TheNewerFormFillsTheHostCacheAndTheCacheList) {
    // The body lists a URL back to this same server under /learned, which has no handler and so
    // answers 404.
    paths_["/v2"] = [this](const std::string&) {
        return Ok("h|1.2.3.4:6346|100\nH|5.6.7.8:6347\nh|127.0.0.1:6346|1\nu|" +
                  server_.Url("/learned") +
                  "|5\nU|https://secure.example/\ni|pong|Test|gnutella\n");
    };
    cache_.AddWebCache(server_.Url("/v2"));
    // Wall-clock time taken before the round, as the lower bound for lastSeen.
    int64_t before = std::time(nullptr);
    EXPECT_EQ(Round(Net::Gnutella), WebCache::Outcome::Found);

    EXPECT_EQ(HostsOf(Net::Gnutella), (std::vector<std::string>{"1.2.3.4:6346", "5.6.7.8:6347"}));
    for (const HostCache::Host& host : cache_.Hosts(Net::Gnutella)) {
        if (host.address.port == 6346) {
            // An age of 100 seconds moves lastSeen back at least that far, while the H line with
            // no age gets the time of the round.
            EXPECT_LE(host.lastSeen, std::time(nullptr) - 100);
        } else {
            EXPECT_GE(host.lastSeen, before);
        }
    }
    std::vector<std::string> caches = cache_.WebCaches();
    EXPECT_NE(std::find(caches.begin(), caches.end(), server_.Url("/learned")), caches.end());
    EXPECT_NE(std::find(caches.begin(), caches.end(), "https://secure.example/"), caches.end());

    std::vector<std::string> targets = server_.Targets();
    ASSERT_FALSE(targets.empty());
    // The first request carries get=1, a client code, and the version taken from the agent string
    // given to the fixture's WebCache.
    EXPECT_EQ(targets[0], "/v2?get=1&client=KORV&version=1.2.3.4");
    // Still short of hosts, the round went on to the cache it had just learned (which has none).
    EXPECT_EQ(server_.Asked("/learned"), 1u);
    EXPECT_EQ(server_.Asked("/v2"), 1u);

    // A cache that answered is not asked again this session.
    EXPECT_EQ(Round(Net::Gnutella), WebCache::Outcome::NoCache);
    // The second round asked nobody, so the count of /v2 requests stays at one.
    EXPECT_EQ(server_.Asked("/v2"), 1u);
}

TEST_F(WebCacheTest, OlderCachesAreAskedForHostsAndAddressesSeparately) {
    paths_["/v1"] = [this](const std::string& target) {
        // This older cache answers only hostfile or urlfile requests; a get=1 request gets an
        // ERROR line.
        if (Has(target, "hostfile=1")) return Ok("10.1.1.1:6346\n10.1.1.2:6347\n");
        if (Has(target, "urlfile=1")) return Ok(server_.Url("/more") + "\n");
        return Ok("ERROR: unknown request\n");
    };
    paths_["/more"] = [](const std::string&) { return Ok("PONG 1.0\n"); };
    cache_.AddWebCache(server_.Url("/v1?cache=1"));
    EXPECT_EQ(Round(Net::Gnutella), WebCache::Outcome::Found);
    EXPECT_EQ(HostsOf(Net::Gnutella), (std::vector<std::string>{"10.1.1.1:6346", "10.1.1.2:6347"}));
    std::vector<std::string> targets = server_.Targets();
    ASSERT_GE(targets.size(), 3u);
    // The cache URL already holds a query, so the added parameters are joined with '&'.
    EXPECT_EQ(targets[0], "/v1?cache=1&get=1&client=KORV&version=1.2.3.4");
    EXPECT_TRUE(Has(targets[1], "&hostfile=1&"));
    EXPECT_TRUE(Has(targets[2], "&urlfile=1&"));
    EXPECT_EQ(server_.Asked("/more"), 3u);  // learned, asked in the same round, older form too
}

TEST_F(WebCacheTest, Gnutella2HostsComeOnlyFromTheNewerForm) {
    paths_["/v2"] = [](const std::string& target) {
        // Gives a Gnutella2 host only when net=gnutella2 appears in the target.
        return Has(target, "net=gnutella2") ? Ok("h|9.9.9.9:6348|5\n") : Ok("h|8.8.8.8:6346\n");
    };
    paths_["/v1"] = [](const std::string& target) {
        return Has(target, "hostfile") ? Ok("7.7.7.7:6346\n") : Ok("ERROR\n");
    };
    cache_.AddWebCache(server_.Url("/v2"));
    cache_.AddWebCache(server_.Url("/v1"));
    EXPECT_EQ(Round(Net::Gnutella2), WebCache::Outcome::Found);
    EXPECT_EQ(HostsOf(Net::Gnutella2), (std::vector<std::string>{"9.9.9.9:6348"}));
    EXPECT_TRUE(HostsOf(Net::Gnutella).empty());
    // The older cache is asked once with get=1&net=gnutella2. After its ERROR answer it is never
    // asked for a hostfile, as the loop below checks.
    EXPECT_EQ(server_.Asked("/v1?get=1&net=gnutella2"), 1u);
    for (const std::string& target : server_.Targets()) EXPECT_FALSE(Has(target, "hostfile"));
}

TEST_F(WebCacheTest, FailingCachesAreBackedOffAndTheRoundMovesOn) {
    // Doubling until the size passes kMaxResponse gives a body just over the limit and at most
    // twice it.
    std::string big = "h|1.2.3.4:6346\n";
    while (big.size() <= WebCache::kMaxResponse) big += big;
    uint16_t closedPort;
    {
        // Binding port 0 and closing the acceptor at the end of the scope leaves a port nothing
        // listens on, for the refused case.
        asio::ip::tcp::acceptor probe(io_, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    struct Case {
        const char* what;
        std::string address;
        std::function<std::optional<std::string>(const std::string&)> answer;
        size_t requests;  // an answer of the older form also gets the two older requests
    } cases[] = {
        {"error status", "/status", [](auto&) { return std::string("HTTP/1.1 500 Oops\r\n\r\n"); },
         1},
        {"garbage", "/garbage", [](auto&) { return Ok("<html><body>moved</body></html>\n"); }, 3},
        {"error line", "/error", [](auto&) { return Ok("ERROR: go away\n"); }, 3},
        {"oversized", "/big", [big](auto&) { return Ok(big); }, 1},
        {"truncated", "/short",
         [](auto&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nh|1.2"); },
         1},
        {"bad chunks", "/chunks",
         [](auto&) {
             return std::string(
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nh|1.2.3.4:6346\r\n");
         },
         1},
        {"not http", "/nothttp", [](auto&) { return std::string("h|1.2.3.4:6346\n\r\n"); }, 1},
        {"silent", "/silent", [](auto&) { return std::optional<std::string>(); }, 1},
        {"refused", "", nullptr, 0},
    };
    // Each case gets its own HostCache and WebCache, so back-off from one case never reaches the
    // next; only the server and the io thread are shared.
    for (Case& c : cases) {
        HostCache cache;
        WebCache::Settings settings;
        settings.timeout = std::chrono::milliseconds(300);
        WebCache web(
            io_, cache, [] { return "Korvana/1.0"; }, settings);
        std::mutex m;
        std::condition_variable cv;
        std::vector<WebCache::Outcome> outcomes;
        web.SetRoundListener([&](Net, WebCache::Outcome outcome) {
            std::lock_guard lock(m);
            outcomes.push_back(outcome);
            cv.notify_all();
        });
        std::string url = c.answer ? server_.Url(c.address)
                                   : "http://127.0.0.1:" + std::to_string(closedPort) + "/";
        // paths_ is written on the test thread while no request is in flight, because the previous
        // case drained the io queue.
        if (c.answer) paths_[c.address] = c.answer;
        cache.AddWebCache(url);
        // Two rounds: the first asks and fails, and the second must find the cache backed off.
        for (size_t round = 1; round <= 2; ++round) {
            web.Discover(Net::Gnutella);
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] {
                return outcomes.size() == round;
            })) << c.what;
        }
        EXPECT_EQ(outcomes[0], WebCache::Outcome::Failed) << c.what;
        // Backing off: the second round finds nobody to ask.
        EXPECT_EQ(outcomes[1], WebCache::Outcome::NoCache) << c.what;
        // No case may leave a host behind, not even the oversized body made of valid host lines.
        EXPECT_EQ(cache.Count(), 0) << c.what;
        if (c.answer) {
            EXPECT_EQ(server_.Asked(c.address), c.requests) << c.what;
        }
        web.Stop();
        // Whatever the stopped cache still had queued runs before the next case reuses the server.
        std::promise<void> drained;
        asio::post(io_, [&] { drained.set_value(); });
        drained.get_future().wait();
    }

    // A round with a failing and a working cache ends with hosts either way round.
    paths_["/good"] = [](const std::string&) {
        return std::string(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "f\r\nh|1.2.3.4:6346\n\r\n0\r\n\r\n");
    };
    // /status still answers 500 here, because its handler is still in paths_ from the loop.
    cache_.AddWebCache(server_.Url("/status"));
    cache_.AddWebCache(server_.Url("/good"));
    EXPECT_EQ(Round(Net::Gnutella), WebCache::Outcome::Found);
    EXPECT_EQ(HostsOf(Net::Gnutella), (std::vector<std::string>{"1.2.3.4:6346"}));
    EXPECT_EQ(server_.Asked("/good"), 1u);
}

TEST_F(WebCacheTest, NothingIsAskedWhileTheCacheHoldsEnoughHosts) {
    paths_["/v2"] = [](const std::string&) { return Ok("h|1.2.3.4:6346\n"); };
    cache_.AddWebCache(server_.Url("/v2"));
    // kFewHosts hosts that are fresh as of now reach the threshold, so no cache is asked.
    for (size_t i = 0; i < WebCache::kFewHosts; ++i)
        cache_.Add(Net::Gnutella, "11.0.0." + std::to_string(i + 1) + ":6346", std::time(nullptr));
    EXPECT_EQ(Round(Net::Gnutella), WebCache::Outcome::Enough);
    EXPECT_TRUE(server_.Targets().empty());
    // The other network's hosts do not count for it.
    EXPECT_EQ(Round(Net::Gnutella2), WebCache::Outcome::Found);

    // A separate HostCache checks what AddWebCache accepts: a non-http URL, a URL with a space and
    // a duplicate are all refused.
    HostCache empty;
    EXPECT_FALSE(empty.AddWebCache("ftp://x/"));
    EXPECT_FALSE(empty.AddWebCache("http://a b/"));
    EXPECT_TRUE(empty.AddWebCache("http://a/"));
    EXPECT_FALSE(empty.AddWebCache("http://a/"));
    // With one cache already in, adding kMaxWebCaches more still leaves exactly the maximum.
    for (size_t i = 0; i < HostCache::kMaxWebCaches; ++i)
        empty.AddWebCache("http://c" + std::to_string(i) + "/");
    EXPECT_EQ(empty.WebCaches().size(), HostCache::kMaxWebCaches);
}
