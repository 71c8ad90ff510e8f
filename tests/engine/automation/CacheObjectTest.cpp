/*
 * Checks that the engine, once told to connect, asks the web caches listed in its file. A blocking
 * HTTP server on its own loopback thread records each request line and answers with two hosts. The
 * test waits until the engine's cache holds both hosts, then checks that exactly one request was
 * made and that it carried the version it was given.
 */
#include "engine/automation/CacheObject.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "platform/automation/DispatchDriver.h"
#include "platform/automation/ObjectCreation.h"

using namespace platform;
using engine_test::PumpUntil;

namespace {

// A web cache on loopback answering every request with two hosts.
class OneAnswerCache {
  public:
    // Port 0 lets the system pick a free port; Url() reads back the one chosen.
    OneAnswerCache() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        // The thread starts in the constructor body, after every member Serve uses has been built.
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneAnswerCache() {
        // The flag is set before the poke, so when accept returns for the poke, Serve sees the
        // flag and stops without reading.
        stopping_ = true;
        // Wakes the blocking accept.
        asio::ip::tcp::socket poke(io_);
        std::error_code ignored;
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/gwc";
    }
    // Returns a copy taken under the lock, since Serve may still be appending from its thread.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (!stopping_) {
            asio::ip::tcp::socket socket(io_);
            std::error_code ec;
            acceptor_.accept(socket, ec);
            // The flag is checked after accept as well because the wake-up connection looks like
            // any client.
            if (ec || stopping_) return;
            std::string in;
            // Reads up to the blank line that ends the headers; only the first line, e.g. "GET
            // /gwc?... HTTP/1.1", is recorded.
            asio::read_until(socket, asio::dynamic_buffer(in), "\r\n\r\n", ec);
            // A client that closes before finishing its headers gets no reply and no record.
            if (ec) continue;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(in.substr(0, in.find("\r\n")));
            }
            // Two lines of 18 bytes each, so Content-Length is 36.
            std::string body = "h|1.2.3.4:6346|10\nh|5.6.7.8:6346|20\n";
            std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body;
            asio::write(socket, asio::buffer(reply), ec);
        }
    }

    asio::io_context io_;
    // Declared after io_, which it is built on; members are constructed in declaration order.
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

class CacheObjectTest : public engine_test::EngineTest {
  protected:
    CacheObjectTest() { EXPECT_EQ(RegisterServer(KORVANA_ENGINE_MODULE), S_OK); }
};

}  // namespace

TEST_F(CacheObjectTest, TheStartRequestOfAConnectingNetworkAsksTheWebCaches) {
    OneAnswerCache web;
    testing_support::WriteFile(DataFile("WebCache.net"), web.Url() + "\n");
    // The hosts the cache hands out are blocked, so the engine never tries to reach them.
    testing_support::WriteFile(DataFile("GnuBlocked.net"), "1.0.0.0-223.255.255.255:test:\n");

    DispatchPtr object;
    ASSERT_EQ(CreateObject("GnucCOM.Core", object), S_OK);
    DispatchDriver core, prefs, cache;
    core.Attach(object);
    prefs.Attach(core.Call<DispatchPtr>(9));
    cache.Attach(core.Call<DispatchPtr>(6));
    // The version put here is the one the expected request line carries as version=9.9.9.9.
    core.Put(17, std::string("9.9.9.9"));
    std::string folder = core.Get<std::string>(2);
    prefs.Call(3, folder + "Data\\GnuBlocked.net");
    cache.Call(3, folder + "Data\\WebCache.net");
    // Cache method 8 reads 0 before the connect and is awaited at 2 after it, one for each host
    // the server hands out.
    EXPECT_EQ(cache.Call<int32_t>(8), 0);

    core.Call(24, 1);
    cache.Call(16, std::string("gnutella"));
    EXPECT_TRUE(PumpUntil([&] { return cache.Call<int32_t>(8) == 2; }));
    std::vector<std::string> requests = web.Requests();
    // Exactly one request, even though PumpUntil keeps the engine running after both hosts arrive.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /gwc?get=1&client=KORV&version=9.9.9.9 HTTP/1.1");

    // Released in reverse order of acquiring: first the objects handed out, the core last.
    core.Call(25, 1);
    cache.Release();
    prefs.Release();
    core.Release();
}
