// bench_queries: how many queries an ultrapeer sharing many files answers
// per second over loopback, against the same matching done in-process.
//
//   bench_queries [--files N] [--queries N] [--window N] [--folder DIR]
//
// Generates --files small files (default 50 000) with made-up names of four
// words in 100 folders under a temporary folder in --folder (default
// $TMPDIR or /tmp), and lets an ultrapeer engine share them; the scan and
// the hashing finish before anything is timed (their time is printed too).
//
// The queries (--queries, default 500): seven in ten name two words of
// one file, two in ten one word (these reach the most-replies limit of 64),
// one in ten asks for a file by its SHA-1. Every query matches at least one
// file, so each one is answered.
//
// A peer in this process connects to the ultrapeer as a leaf (Gnutella 0.6
// handshake over a loopback socket) and keeps --window queries (default 8)
// outstanding; a query counts as answered when hits holding all its records
// have arrived. The peer also checks that the number of records is the one
// the in-process matching finds.
//
// The baselines run the ultrapeer's matching for the same queries in this
// thread without the network: once through the library's word index as the
// servent does, once by testing every name of a plain list of names and
// hashes copied beforehand (what answering cost without the index). Each pass runs twice in turn;
// the best counts. The ratio loopback/in-process tells how much of the
// in-process rate survives answering over the network: 1.0 means counting,
// encoding, sending and routing the hits cost nothing; 0.5 that they cost as
// much as the matching.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/net/GnutellaMessage.h"
#include "engine/net/Servent.h"
#include "engine/share/WordIndex.h"
#include "support/BenchEngine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Random {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Pronounceable made-up words, so names and queries look like text.
std::vector<std::string> Vocabulary(size_t count, Random& random) {
    static const char* const kSyllables[] = {
        "ka",  "lo",  "mi",  "re",  "su",  "ta",  "ne",  "vo",  "bri", "dan", "fel",
        "gor", "hul", "jin", "kes", "lum", "mor", "nix", "pra", "qua", "ros", "sil",
        "tor", "ulf", "ven", "wyn", "xa",  "yor", "zel", "ar",  "ber", "cal"};
    constexpr uint32_t kCount = sizeof kSyllables / sizeof kSyllables[0];
    std::vector<std::string> words;
    while (words.size() < count) {
        std::string word;
        for (uint32_t n = 2 + random.Below(2); n > 0; --n) word += kSyllables[random.Below(kCount)];
        words.push_back(word);
    }
    return words;
}

struct SharedName {
    std::vector<std::string> words;
    std::string name;
};

// `count` files of a few bytes each in 100 folders; returns their names.
std::vector<SharedName> Generate(const fs::path& folder, size_t count, Random& random) {
    static const char* const kExtensions[] = {".mp3", ".avi", ".jpg", ".txt", ".zip", ".ogg"};
    std::vector<std::string> words = Vocabulary(2000, random);
    std::vector<SharedName> names;
    for (size_t i = 0; i < count; ++i) {
        SharedName shared;
        for (int w = 0; w < 4; ++w)
            shared.words.push_back(words[random.Below(static_cast<uint32_t>(words.size()))]);
        shared.name = shared.words[0] + " " + shared.words[1] + " - " + shared.words[2] + " " +
                      shared.words[3] + " " + std::to_string(i) + kExtensions[i % 6];
        fs::path sub = folder / ("d" + std::to_string(i % 100));
        if (i < 100) fs::create_directories(sub);
        std::ofstream(sub / shared.name) << shared.name << "\n";
        names.push_back(std::move(shared));
    }
    return names;
}

struct TestQuery {
    engine::Query query;
    size_t expected = 0;  // records the ultrapeer sends back
};

// Matches as the ultrapeer does (through the library's word index); returns
// the records one query gets.
size_t MatchFromLibrary(engine::Library& library, const engine::Query& query, size_t most) {
    return library.Match(engine::WordIndex::Split(query.text), query.sha1, false, most).size();
}

struct Plain {
    std::string name;
    std::string sha1;
};

size_t MatchFromList(const std::vector<Plain>& files, const engine::Query& query, size_t most) {
    std::vector<std::string> words = engine::WordIndex::Split(query.text);
    size_t records = 0;
    for (const Plain& file : files) {
        if (records >= most) break;
        if (!query.sha1.empty() ? file.sha1 == query.sha1
                                : engine::WordIndex::Matches(words, file.name))
            ++records;
    }
    return records;
}

// ---- the peer ----

class Peer {
  public:
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool Connect(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
        if (!Send("GNUTELLA CONNECT/0.6\r\nUser-Agent: KorvanaBench/1.0\r\n"
                  "X-Ultrapeer: False\r\nX-Query-Routing: 0.1\r\n\r\n"))
            return false;
        std::string input;
        char buffer[4096];
        size_t end;
        while ((end = input.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0 || input.size() > 16384) return false;
            input.append(buffer, static_cast<size_t>(n));
        }
        if (input.rfind("GNUTELLA/0.6 200", 0) != 0) {
            std::fprintf(stderr, "bench_queries: refused: %s\n",
                         input.substr(0, input.find('\r')).c_str());
            return false;
        }
        reframer_.Feed(std::string_view(input).substr(end + 4));
        return Send("GNUTELLA/0.6 200 OK\r\n\r\n");
    }

    // Sends the queries with at most `window` outstanding; returns the
    // number answered in full (all of them unless something went wrong).
    size_t Run(const std::vector<TestQuery>& queries, size_t window, double& seconds,
               size_t& wrongCounts) {
        std::map<engine::Guid16, std::pair<size_t, size_t>> open;  // → expected, received
        size_t next = 0, answered = 0;
        wrongCounts = 0;
        auto start = Clock::now();
        auto lastProgress = start;
        // The ultrapeer drops a peer that sends more than 2 000 messages in
        // a second; stay well below that.
        auto secondStart = start;
        size_t sentThisSecond = 0;
        char buffer[64 * 1024];
        while (answered < queries.size()) {
            if (Clock::now() - secondStart >= 1s) {
                secondStart = Clock::now();
                sentThisSecond = 0;
            }
            while (open.size() < window && next < queries.size() && sentThisSecond < 1500) {
                engine::GnutellaMessage m;
                m.guid = engine::GnutellaMessage::NewGuid();
                m.type = engine::GnutellaMessage::kQuery;
                m.ttl = 3;
                m.payload = queries[next].query.Encode();
                open[m.guid] = {queries[next].expected, 0};
                if (!Send(m.Encode())) return answered;
                ++next;
                ++sentThisSecond;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reframer_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
            }
            engine::GnutellaMessage m;
            while (reframer_.Next(m) == engine::MessageReframer::Status::Ready) {
                if (m.type != engine::GnutellaMessage::kQueryHit) continue;
                auto found = open.find(m.guid);
                std::optional<engine::QueryHit> hit = engine::QueryHit::Decode(m.payload);
                if (found == open.end() || !hit) continue;
                found->second.second += hit->records.size();
                if (found->second.second >= found->second.first) {
                    if (found->second.second != found->second.first) ++wrongCounts;
                    open.erase(found);
                    ++answered;
                    lastProgress = Clock::now();
                }
            }
            if (Clock::now() - lastProgress > 30s) {
                std::fprintf(stderr, "bench_queries: no answer for 30 s (%zu open)\n", open.size());
                break;
            }
        }
        seconds = Since(start);
        return answered;
    }

  private:
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    int fd_ = -1;
    engine::MessageReframer reframer_;
};

}  // namespace

int main(int argc, char** argv) {
    size_t fileCount = 50000, queryCount = 500, window = 8;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--files") {
            fileCount = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--queries") {
            queryCount = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--window") {
            window = std::max<size_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        } else if (option == "--folder") {
            base = argv[i + 1];
        } else {
            std::fprintf(stderr,
                         "usage: bench_queries [--files N] [--queries N] [--window N] "
                         "[--folder DIR]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("TMPDIR", base.c_str(), 1);
    fs::path folder = bench::TempFolder("bench-queries");
    setenv("PLATFORM_ROOT", folder.c_str(), 1);
    Random random;
    std::printf("generating %zu files in %s\n", fileCount, folder.c_str());
    std::vector<SharedName> names = Generate(folder / "shared", fileCount, random);

    int status = 0;
    {
        bench::BenchEngine ultrapeer(folder / "up", true);
        auto start = Clock::now();
        bool idle = ultrapeer.Share(folder / "shared", 3600s);
        double scan = Since(start);
        engine::Library& library = ultrapeer->Share();
        std::vector<Plain> plain;
        for (int32_t id : library.FileIds())
            if (auto file = library.FindFile(id)) plain.push_back({file->name, file->sha1});
        size_t hashed = 0;
        for (const Plain& file : plain) hashed += !file.sha1.empty();
        std::printf("ultrapeer sharing %zu files, %zu hashed: scan and hashing took %.1f s\n",
                    plain.size(), hashed, scan);
        if (!idle || plain.size() != fileCount || hashed != fileCount) {
            std::fprintf(stderr, "bench_queries: the share did not finish\n");
            status = 1;
        }

        size_t most = static_cast<size_t>(ultrapeer->Prefs().Values().maxReplies);
        if (most == 0) most = SIZE_MAX;
        std::vector<TestQuery> queries;
        size_t kinds[3] = {};
        double records = 0;
        while (status == 0 && queries.size() < queryCount) {
            const SharedName& name = names[random.Below(static_cast<uint32_t>(names.size()))];
            uint32_t kind = random.Below(10);
            TestQuery q;
            if (kind < 7) {
                q.query.text = name.words[random.Below(2)] + " " + name.words[2 + random.Below(2)];
            } else if (kind < 9) {
                q.query.text = name.words[random.Below(4)];
            } else {
                q.query.sha1 = plain[random.Below(static_cast<uint32_t>(plain.size()))].sha1;
            }
            q.expected = MatchFromList(plain, q.query, most);
            if (!q.expected) continue;
            ++kinds[kind < 7 ? 0 : kind < 9 ? 1 : 2];
            records += static_cast<double>(q.expected);
            queries.push_back(std::move(q));
        }

        double bestLibrary = 1e99, bestList = 1e99, bestNetwork = 1e99;
        size_t mismatches = 0;
        for (int round = 0; round < 2 && status == 0; ++round) {
            start = Clock::now();
            for (const TestQuery& q : queries)
                mismatches += MatchFromLibrary(library, q.query, most) != q.expected;
            bestLibrary = std::min(bestLibrary, Since(start));
            start = Clock::now();
            for (const TestQuery& q : queries)
                mismatches += MatchFromList(plain, q.query, most) != q.expected;
            bestList = std::min(bestList, Since(start));

            Peer peer;
            double seconds = 0;
            size_t wrong = 0;
            if (!peer.Connect(ultrapeer.Port())) {
                std::fprintf(stderr, "bench_queries: the peer cannot connect\n");
                status = 1;
                break;
            }
            size_t answered = peer.Run(queries, window, seconds, wrong);
            if (answered != queries.size() || wrong) {
                std::fprintf(stderr,
                             "bench_queries: %zu of %zu queries answered, %zu with a record "
                             "count other than the in-process matching's\n",
                             answered, queries.size(), wrong);
                status = 1;
            }
            bestNetwork = std::min(bestNetwork, seconds);
        }
        if (mismatches) {
            std::fprintf(stderr, "bench_queries: the baselines disagree %zu times\n", mismatches);
            status = 1;
        }
        if (status == 0) {
            double n = static_cast<double>(queries.size());
            std::printf(
                "%zu queries (%zu by two words, %zu by one word, %zu by SHA-1), "
                "%.1f records per answer on average, at most %zu\n",
                queries.size(), kinds[0], kinds[1], kinds[2], records / n, most);
            std::printf("  answered over loopback (%zu outstanding): %8.0f queries/s\n", window,
                        n / bestNetwork);
            std::printf(
                "  the same matching in-process:            %8.0f queries/s "
                "(through the library's word index, as the ultrapeer matches)\n",
                n / bestLibrary);
            std::printf("  testing every name of a plain list:       %8.0f queries/s\n",
                        n / bestList);
            std::printf(
                "  ratio loopback/in-process: %.2f (1.0 = counting, encoding, sending "
                "and routing the hits cost nothing next to the matching; 0.5 = as much "
                "as the matching)\n",
                bestLibrary / bestNetwork);
        }
    }
    fs::remove_all(folder);
    return status;
}
