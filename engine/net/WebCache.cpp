/*
 * Asks HTTP web caches for hosts and further cache addresses whenever the host cache holds too few
 * hosts for a network. Discover posts a round onto the strand. Next picks a random cache that is
 * neither answered nor backing off, and Ask fetches from it through Get and Fetch. ParseBody reads
 * the reply, and Answered or Failed records the result before the round continues. The caches map,
 * the running fetches and the per-network busy flags are touched only on that strand. Stop cancels
 * every fetch still open.
 */
#include "engine/net/WebCache.h"

#include <arpa/inet.h>

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <ctime>
#include <map>
#include <random>

#include "engine/net/HeaderBlock.h"
#include "engine/transfer/HttpRequest.h"
#include "platform/Format.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::io_context::executor_type>;

constexpr size_t kMaxHead = 16 * 1024;

// The prefix must already be lower case, since only the text is lowered before the comparison.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::ToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

// A host a cache may hand out: a dotted IPv4 address that can be reached
// (not "this network", loopback, multicast or reserved) with its own port.
std::optional<HostPort> PublicHost(std::string_view text) {
    text = platform::TrimWhite(text);
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::optional<uint32_t> address = ParseDottedIPv4(text.substr(0, colon));
    std::optional<uint64_t> port = platform::ParseUnsigned64(text.substr(colon + 1));
    if (!address || !port || *port < 1 || *port > 65535) return std::nullopt;
    // ParseDottedIPv4 gives network byte order; it is converted so that the shift below yields the
    // first dotted octet.
    uint32_t host = ntohl(*address);
    uint32_t first = host >> 24;
    if (first == 0 || first == 127 || first >= 224) return std::nullopt;
    return HostPort{std::string(text.substr(0, colon)), static_cast<uint16_t>(*port)};
}

bool IsCacheAddress(std::string_view text) {
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// A chunked body, strictly: nothing when a size line is malformed or the
// chunks run past the data.
std::optional<std::string> Dechunk(std::string_view data) {
    // Decodes chunked transfer coding. For example, "5\r\nhello\r\n0\r\n\r\n" yields "hello". A
    // body with no terminating zero-size chunk yields nothing.
    std::string body;
    for (;;) {
        size_t eol = data.find('\n');
        if (eol == std::string_view::npos) return std::nullopt;
        std::string_view line = data.substr(0, eol);
        // Chunk extensions after ';' are ignored.
        if (size_t semi = line.find(';'); semi != std::string_view::npos)
            line = line.substr(0, semi);
        line = platform::TrimWhite(line);
        // Allows at most eight hex digits, which keeps the size small enough for the bounds check
        // below.
        if (line.empty() || line.size() > 8) return std::nullopt;
        size_t size = 0;
        auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
        data.remove_prefix(eol + 1);
        if (size == 0) return body;
        if (size > data.size()) return std::nullopt;
        body.append(data.substr(0, size));
        data.remove_prefix(size);
        // The data after each chunk must start with CRLF or a bare LF; anything else makes the
        // whole body malformed.
        if (data.substr(0, 2) == "\r\n")
            data.remove_prefix(2);
        else if (data.substr(0, 1) == "\n")
            data.remove_prefix(1);
        else
            return std::nullopt;
    }
}

// One GET over its own connection, closed by the server or at the limit.
class Fetch : public std::enable_shared_from_this<Fetch> {
  public:
    // Result{} is used as the failure value everywhere: ok false, status 0 and an empty body.
    struct Result {
        bool ok = false;  // a complete response with a 2xx status
        int status = 0;
        std::string body;
    };
    using Done = std::function<void(Result)>;

    Fetch(asio::io_context& io, Strand strand)
        : strand_(std::move(strand)), resolver_(io), socket_(io), timer_(io) {}

    // Resolves, connects, writes the request and reads until the server closes. The timer covers
    // all of these steps. Each step's handler first checks finished_, because a timeout or Cancel
    // may already have closed the socket.
    void Start(const WebCache::Url& url, const std::string& agent,
               std::chrono::milliseconds timeout, Done done) {
        done_ = std::move(done);
        // Connection: close lets Read treat end-of-stream as the end of the response.
        request_ = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.HostHeader() +
                   "\r\nUser-Agent: " + agent +
                   "\r\nAccept: text/plain, */*\r\nConnection: close\r\n\r\n";
        // Every handler holds self, so the Fetch lives until its last pending operation completes.
        auto self = shared_from_this();
        timer_.expires_after(timeout);
        timer_.async_wait(asio::bind_executor(strand_, [self](const std::error_code& ec) {
            // A cancelled timer reports an error code, so only a real expiry ends the fetch.
            if (!ec) self->Finish({});
        }));
        resolver_.async_resolve(
            url.host, std::to_string(url.port),
            asio::bind_executor(strand_, [self](const std::error_code& ec,
                                                asio::ip::tcp::resolver::results_type results) {
                if (ec || self->finished_) return self->Finish({});
                asio::async_connect(
                    self->socket_, results,
                    asio::bind_executor(self->strand_, [self](const std::error_code& ec,
                                                              const asio::ip::tcp::endpoint&) {
                        if (ec || self->finished_) return self->Finish({});
                        asio::async_write(
                            self->socket_, asio::buffer(self->request_),
                            asio::bind_executor(self->strand_,
                                                [self](const std::error_code& ec, size_t) {
                                                    if (ec || self->finished_)
                                                        return self->Finish({});
                                                    self->Read();
                                                }));
                    }));
            }));
    }

    // Ends the fetch with a failure result; done still runs once.
    void Cancel() { Finish({}); }

  private:
    void Read() {
        auto self = shared_from_this();
        socket_.async_read_some(
            asio::buffer(chunk_),
            asio::bind_executor(strand_, [self](const std::error_code& ec, size_t got) {
                if (self->finished_) return;
                // Bytes that arrive together with an error or eof are kept before the error is
                // handled.
                self->response_.append(self->chunk_, got);
                // A response over kMaxResponse is dropped as a failure rather than parsed.
                if (self->response_.size() > WebCache::kMaxResponse) return self->Finish({});
                // End-of-stream is the normal end, because the request asked the server to close.
                if (ec == asio::error::eof) return self->Finish(self->Parse());
                if (ec) return self->Finish({});
                self->Read();
            }));
    }

    // Picks the body framing in this order: chunked, then Content-Length, then everything up to
    // the close. A Content-Length larger than the bytes received makes the whole response fail.
    Result Parse() const {
        HeaderBlock head;
        size_t used = 0;
        if (HeaderBlock::Parse(response_, kMaxHead, head, used) != HeaderBlock::Status::Done)
            return {};
        // The status line must begin with "HTTP/1." in any case; otherwise the response fails.
        if (platform::ToLowerAscii(head.startLine).rfind("http/1.", 0) != 0) return {};
        Result result;
        result.status = head.StatusCode();
        std::string_view rest = std::string_view(response_).substr(used);
        std::optional<std::string> body;
        if (auto coding = head.Get("Transfer-Encoding");
            coding && platform::ToLowerAscii(*coding).find("chunked") != std::string::npos) {
            body = Dechunk(rest);
        } else if (auto length = head.Get("Content-Length")) {
            std::optional<uint64_t> size = platform::ParseUnsigned64(*length);
            if (size && *size <= rest.size())
                body = std::string(rest.substr(0, static_cast<size_t>(*size)));
        } else {
            body = std::string(rest);
        }
        if (!body) return {};
        result.body = std::move(*body);
        // A complete non-2xx response still carries its status and body, but ok stays false.
        result.ok = result.status >= 200 && result.status < 300;
        return result;
    }

    // Idempotent thanks to finished_. done_ is moved out before it is called, so a second Finish
    // from a late handler cannot run it again.
    void Finish(Result result) {
        if (finished_) return;
        finished_ = true;
        std::error_code ignored;
        timer_.cancel();
        resolver_.cancel();
        socket_.close(ignored);
        Done done = std::move(done_);
        if (done) done(std::move(result));
    }

    Strand strand_;
    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::string request_;
    std::string response_;
    char chunk_[4096];
    bool finished_ = false;
    Done done_;
};

}  // namespace

// The default port 80 is left out of the Host header; any other port is appended, as in
// "host:8080".
std::string WebCache::Url::HostHeader() const {
    return port == 80 ? host : host + ":" + std::to_string(port);
}

std::optional<WebCache::Url> WebCache::ParseUrl(std::string_view text) {
    text = platform::TrimWhite(text);
    if (!StartsWithNoCase(text, "http://")) return std::nullopt;
    text.remove_prefix(7);
    if (std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F;
        }))
        return std::nullopt;
    size_t slash = text.find_first_of("/?");
    std::string_view authority = text.substr(0, slash);
    Url url;
    url.target = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
    if (url.target.front() == '?') url.target.insert(0, "/");
    if (size_t fragment = url.target.find('#'); fragment != std::string::npos)
        url.target.resize(fragment);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        std::optional<uint64_t> port = platform::ParseUnsigned64(authority.substr(colon + 1));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        url.port = static_cast<uint16_t>(*port);
        authority = authority.substr(0, colon);
    }
    if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']')
        authority = authority.substr(1, authority.size() - 2);
    if (authority.empty() || authority.size() > 255) return std::nullopt;
    url.host = platform::ToLowerAscii(authority);
    return url;
}

WebCache::Reply WebCache::ParseBody(std::string_view body) {
    Reply reply;
    while (!body.empty()) {
        size_t eol = body.find('\n');
        std::string_view line = platform::TrimWhite(body.substr(0, eol));
        body.remove_prefix(eol == std::string_view::npos ? body.size() : eol + 1);
        if (line.empty()) continue;
        if (line.find('|') != std::string_view::npos) {
            std::vector<std::string_view> fields;
            for (size_t at = 0;;) {
                size_t bar = line.find('|', at);
                // When bar is npos, substr takes the rest of the line, so the last field is
                // included.
                fields.push_back(line.substr(at, bar - at));
                if (bar == std::string_view::npos) break;
                at = bar + 1;
            }
            std::string kind = platform::ToLowerAscii(platform::TrimWhite(fields[0]));
            if (kind == "h" || kind == "u" || kind == "i") reply.newer = true;
            int64_t age = 0;
            // A missing or unparsable age counts as 0; a huge one is clamped to INT64_MAX before
            // the signed cast.
            if (fields.size() > 2)
                age = static_cast<int64_t>(std::min<uint64_t>(
                    platform::ParseUnsigned64(platform::TrimWhite(fields[2])).value_or(0),
                    INT64_MAX));
            if (kind == "h" && fields.size() > 1) {
                if (auto host = PublicHost(fields[1]);
                    host && reply.hosts.size() < kMaxHostsPerReply)
                    reply.hosts.push_back({*host, age});
            } else if (kind == "u" && fields.size() > 1) {
                std::string_view url = platform::TrimWhite(fields[1]);
                if (IsCacheAddress(url) && reply.urls.size() < kMaxUrlsPerReply)
                    reply.urls.emplace_back(url);
            } else if (kind == "i" && fields.size() > 2 &&
                       StartsWithNoCase(platform::TrimWhite(fields[2]), "error")) {
                reply.error = true;
            }
            continue;
        }
        if (StartsWithNoCase(line, "error")) {
            reply.error = true;
        } else if (IsCacheAddress(line)) {
            if (reply.urls.size() < kMaxUrlsPerReply) reply.urls.emplace_back(line);
        } else if (auto host = PublicHost(line)) {
            if (reply.hosts.size() < kMaxHostsPerReply) reply.hosts.push_back({*host, 0});
        } else if (!StartsWithNoCase(line, "pong") && !StartsWithNoCase(line, "ok") &&
                   !StartsWithNoCase(line, "warning")) {
            ++reply.unreadable;
        }
    }
    return reply;
}

struct WebCache::Impl : std::enable_shared_from_this<Impl> {
    // Per-cache memory, kept for the whole life of Impl: consecutive failures, when the cache may
    // be asked again, and whether it already answered for each network.
    struct CacheState {
        int failures = 0;
        Clock::time_point retryAt{};
        bool answered[2] = {false, false};
    };

    Impl(asio::io_context& context, HostCache& hostCache, std::function<std::string()> agentText,
         Settings given)
        : io(context),
          strand(asio::make_strand(context)),
          cache(hostCache),
          agent(std::move(agentText)),
          settings(std::move(given)) {}

    asio::io_context& io;
    Strand strand;
    HostCache& cache;
    std::function<std::string()> agent;
    Settings settings;
    std::function<void(Net, Outcome)> listener;
    std::map<std::string, CacheState> caches;
    // Keeps each Fetch alive while it runs, keyed by its own address so that its completion can
    // remove it.
    std::map<const Fetch*, std::shared_ptr<Fetch>> running;
    bool busy[2] = {false, false};
    bool stopped = false;
    std::mt19937 random{std::random_device{}()};

    // Maps a Net to a slot in the two-entry arrays: its value minus one.
    static int Index(Net net) { return static_cast<int>(net) - 1; }

    bool EnoughHosts(Net net) const { return cache.Hosts(net).size() >= kFewHosts; }

    // A round that is already running is not started again. With enough hosts the listener hears
    // Enough and no round begins.
    void Round(Net net) {
        if (stopped || busy[Index(net)]) return;
        if (EnoughHosts(net)) return Tell(net, Outcome::Enough);
        busy[Index(net)] = true;
        Next(net, 0, false);
    }

    void Tell(Net net, Outcome outcome) {
        if (listener) listener(net, outcome);
    }

    void EndRound(Net net, Outcome outcome) {
        busy[Index(net)] = false;
        Tell(net, outcome);
    }

    // Asks the next cache that may be asked, or ends the round.
    void Next(Net net, size_t asked, bool found) {
        if (stopped) return;
        // Stops early as soon as something was learned and the host cache is full enough, even
        // before kCachesPerRound caches were asked.
        if (found && EnoughHosts(net)) return EndRound(net, Outcome::Found);
        if (asked >= kCachesPerRound)
            return EndRound(net, found ? Outcome::Found : Outcome::Failed);
        auto now = Clock::now();
        std::vector<std::pair<std::string, Url>> candidates;
        for (const std::string& address : cache.WebCaches()) {
            std::optional<Url> url = ParseUrl(address);
            if (!url) continue;
            CacheState& state = caches[address];
            if (state.answered[Index(net)] || now < state.retryAt) continue;
            candidates.emplace_back(address, *url);
        }
        if (candidates.empty())
            return EndRound(net, found   ? Outcome::Found
                                 : asked ? Outcome::Failed
                                         : Outcome::NoCache);
        // Spread the load: every client starting from the top of one list would hammer one cache.
        auto& [address, url] =
            candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random)];
        // Callbacks below run only while the Impl is alive (Get checks), so they hold it raw:
        // a strong hold from inside a running request would keep both alive for good.
        Ask(net, address, url,
            [this, net, asked, found](bool learned) { Next(net, asked + 1, found || learned); });
    }

    // Appends the request and the client fields to the target. For example, "/gwc" with "get=1"
    // becomes "/gwc?get=1&client=…&version=2.3" for an agent "Name/2.3". An agent without a slash
    // reports version "1.0".
    std::string Query(std::string_view target, std::string_view request) const {
        std::string agentText = agent ? agent() : std::string();
        size_t slash = agentText.find('/');
        std::string version = slash == std::string::npos ? "1.0" : agentText.substr(slash + 1);
        std::string out(target);
        out += out.find('?') == std::string::npos ? '?' : '&';
        out +=
            std::string(request) + "&client=" + settings.client + "&version=" + UrlEncode(version);
        return out;
    }

    void Get(const Url& base, std::string_view request, Fetch::Done done) {
        Url url = base;
        url.target = Query(base.target, request);
        auto fetch = std::make_shared<Fetch>(io, strand);
        running[fetch.get()] = fetch;
        std::weak_ptr<Impl> weak = weak_from_this();
        fetch->Start(url, agent ? agent() : std::string("Korvana"), settings.timeout,
                     [weak, key = fetch.get(), done](Fetch::Result result) {
                         std::shared_ptr<Impl> self = weak.lock();
                         if (!self) return;
                         // The extracted node keeps the Fetch alive until this lambda returns,
                         // since the Fetch is still inside Finish. After Stop the callback is
                         // dropped.
                         auto held = self->running.extract(key);  // alive until done returns
                         if (!self->stopped) done(std::move(result));
                     });
    }

    // One cache: the newer request, then for Gnutella the older pair when
    // the answer was not of the newer form. learned: hosts or addresses came.
    void Ask(Net net, const std::string& address, const Url& url,
             std::function<void(bool)> finished) {
        // Gnutella2 is asked only in the newer form. A Gnutella cache that answers without h, u or
        // i lines is asked again with hostfile and then urlfile.
        std::string request = net == Net::Gnutella2 ? "get=1&net=gnutella2" : "get=1";
        Get(url, request, [=, this](Fetch::Result result) {
            if (!result.ok) return Failed(address, finished);
            Reply reply = ParseBody(result.body);
            if (reply.newer || net != Net::Gnutella) return Answered(net, address, reply, finished);
            Get(url, "hostfile=1", [=, this](Fetch::Result hosts) {
                if (!hosts.ok) return Failed(address, finished);
                Reply older = ParseBody(hosts.body);
                Get(url, "urlfile=1", [=, this](Fetch::Result urls) mutable {
                    // A failed urlfile request does not fail the cache; the hosts from hostfile
                    // are still used.
                    if (urls.ok) {
                        Reply more = ParseBody(urls.body);
                        older.urls = std::move(more.urls);
                        older.unreadable += more.unreadable;
                    }
                    Answered(net, address, older, finished);
                });
            });
        });
    }

    // An empty reply that carried an error or unreadable lines counts as a failure. An empty but
    // clean reply still marks the cache as answered, with learned false.
    void Answered(Net net, const std::string& address, const Reply& reply,
                  const std::function<void(bool)>& finished) {
        bool useless = reply.hosts.empty() && reply.urls.empty();
        if (useless && (reply.error || reply.unreadable > 0)) return Failed(address, finished);
        int64_t now = std::time(nullptr);
        for (const Reply::Host& host : reply.hosts)
            cache.Add(net, host.address, now - std::min(host.age, now));
        for (const std::string& url : reply.urls) cache.AddWebCache(url);
        CacheState& state = caches[address];
        state.answered[Index(net)] = true;
        state.failures = 0;
        finished(!useless);
    }

    void Failed(const std::string& address, const std::function<void(bool)>& finished) {
        CacheState& state = caches[address];
        // The delay doubles with each consecutive failure: 0 failures give firstBackOff, 3 give
        // eight times it. The result is capped at longestBackOff, and the shift stops at 16.
        auto backOff = settings.firstBackOff * (1 << std::min(state.failures, 16));
        state.retryAt =
            Clock::now() + std::min<std::chrono::seconds>(backOff, settings.longestBackOff);
        ++state.failures;
        finished(false);
    }

    void StopHere() {
        stopped = true;
        // The map is moved out first, because each Cancel runs a completion that extracts from
        // running.
        auto all = std::move(running);
        running.clear();
        for (const auto& [key, fetch] : all) fetch->Cancel();
    }
};

WebCache::WebCache(asio::io_context& io, HostCache& cache, std::function<std::string()> agent)
    : WebCache(io, cache, std::move(agent), Settings{}) {}

WebCache::WebCache(asio::io_context& io, HostCache& cache, std::function<std::string()> agent,
                   Settings settings)
    : impl_(std::make_shared<Impl>(io, cache, std::move(agent), std::move(settings))) {}

WebCache::~WebCache() {
    // Impl may outlive this object, since the posted task and pending fetches hold it; StopHere
    // makes it inert.
    Stop();
}

void WebCache::Discover(Net net) {
    // Every public call is posted to the strand, so Impl state is only touched there, whichever
    // thread calls. The posted task holds Impl shared.
    asio::post(impl_->strand, [impl = impl_, net] { impl->Round(net); });
}

void WebCache::Stop() {
    asio::post(impl_->strand, [impl = impl_] { impl->StopHere(); });
}

void WebCache::SetRoundListener(std::function<void(Net, Outcome)> listener) {
    asio::post(impl_->strand,
               [impl = impl_, listener = std::move(listener)] { impl->listener = listener; });
}

}  // namespace engine
