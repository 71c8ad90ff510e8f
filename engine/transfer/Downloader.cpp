#include "engine/transfer/Downloader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "engine/core/EngineFile.h"
#include "engine/net/HeaderBlock.h"
#include "engine/share/HashText.h"
#include "platform/Format.h"

namespace engine {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(200);
constexpr int kIoTimeoutSeconds = 30;
constexpr std::time_t kSearchEvery = 30;
constexpr int kMaxFailures = 6;
constexpr auto kSlowGrace = std::chrono::seconds(10);
constexpr size_t kMaxResponseHead = 8 * 1024;

int ConnectTo(uint32_t address, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{kIoTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::optional<uint64_t> Number(std::string_view text) {
    text = platform::TrimWhite(text);
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::string FileSha1(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
    }
    Sha1Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    return EncodeBase32(digest);
}

uint64_t SizeOf(const fs::path& path) {
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

std::string Dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

Downloader::Downloader(Preferences& prefs, DownloadTable& downloads, Servent& servent,
                       std::function<std::string()> agent)
    : prefs_(prefs), downloads_(downloads), servent_(servent), agent_(std::move(agent)) {}

Downloader::~Downloader() {
    Stop();
}

fs::path Downloader::Partial(const DownloadTable::Download& download) const {
    return EngineFile::HostPath(prefs_.Values().partialsFolder) / (download.sha1 + ".part");
}

void Downloader::SaveInfo(const DownloadTable::Download& download) const {
    fs::path info = Partial(download);
    info += ".info";
    std::error_code ec;
    fs::create_directories(info.parent_path(), ec);
    std::ofstream out(info, std::ios::trunc);
    out << download.name << "\n" << download.size << "\n";
    for (const DownloadTable::Source& source : download.sources)
        out << Dotted(source.address) << ":" << source.port << "\n";
}

void Downloader::Start() {
    {
        std::lock_guard lock(mutex_);
        if (started_ || stopped_) return;
        started_ = true;
    }
    // Partial downloads of an earlier run come back.
    std::error_code ec;
    fs::path folder = EngineFile::HostPath(prefs_.Values().partialsFolder);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        std::string file = entry.path().filename().string();
        constexpr std::string_view kSuffix = ".part.info";
        if (file.size() != 32 + kSuffix.size() || !file.ends_with(kSuffix)) continue;
        std::string sha1 = NormalizeSha1Base32(file.substr(0, 32));
        if (sha1.empty()) continue;
        std::ifstream in(entry.path());
        std::string name, sizeText, line;
        std::getline(in, name);
        std::getline(in, sizeText);
        std::vector<DownloadTable::Source> sources;
        while (std::getline(in, line)) {
            std::optional<HostPort> host = HostPort::Parse(line);
            std::optional<uint32_t> address = host ? ParseDottedIPv4(host->host) : std::nullopt;
            if (address) sources.push_back({*address, host->port, false});
        }
        int32_t id = downloads_.Add(name, Number(sizeText).value_or(0), sha1, sources);
        uint64_t have = SizeOf(folder / (sha1 + ".part"));
        downloads_.Update(id, [&](DownloadTable::Download& d) { d.completed = have; });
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

void Downloader::Stop() {
    std::map<int32_t, std::thread> running;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    if (scheduler_.joinable()) scheduler_.join();
    {
        std::lock_guard lock(mutex_);
        running.swap(running_);
    }
    for (auto& [id, thread] : running)
        if (thread.joinable()) thread.join();
}

bool Downloader::StillWanted(int32_t id) const {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
    }
    std::optional<DownloadTable::Download> d = downloads_.Find(id);
    return d && d->status != kDownloadStopped && d->status != kDownloadCompleted;
}

void Downloader::Schedule() {
    std::time_t now = std::time(nullptr);
    PreferenceValues v = prefs_.Values();
    std::lock_guard lock(mutex_);
    for (int32_t id : finished_) {
        auto found = running_.find(id);
        if (found != running_.end()) {
            found->second.join();
            running_.erase(found);
        }
    }
    finished_.clear();
    for (int32_t id : downloads_.Ids()) {
        std::optional<DownloadTable::Download> d = downloads_.Find(id);
        if (!d || stopped_) continue;
        bool active = d->status != kDownloadStopped && d->status != kDownloadCompleted;
        if (active && !d->sha1.empty() && (d->status == kDownloadWaitingForHosts || d->searching) &&
            now - lastSearch_[id] >= kSearchEvery) {
            lastSearch_[id] = now;
            std::string sha1 = d->sha1;
            servent_.QuerySha1(sha1, [this, id, sha1](const QueryHit& hit) {
                std::vector<DownloadTable::Source> sources;
                for (const QueryHit::Record& record : hit.records)
                    if (record.sha1 == sha1)
                        sources.push_back({hit.address, hit.port, hit.firewalled});
                if (sources.empty()) return;
                downloads_.AddSources(id, sources);
                downloads_.Update(id, [](DownloadTable::Download& d) { d.searching = false; });
            });
        }
        bool due = d->status == kDownloadPending ||
                   (d->status == kDownloadWaitingToRetry && d->retryAt <= now);
        if (!due || running_.count(id)) continue;
        if (v.maxDownloads > 0 && static_cast<int32_t>(running_.size()) >= v.maxDownloads) continue;
        if (d->sha1.empty()) {
            downloads_.Update(id, [](DownloadTable::Download& d) {
                d.status = kDownloadStopped;
                d.reason = "No SHA-1 to ask sources for";
            });
            continue;
        }
        running_[id] = std::thread([this, id] {
            Run(id);
            std::lock_guard lock(mutex_);
            finished_.insert(id);
        });
    }
}

void Downloader::Run(int32_t id) {
    int round = 0;
    while (StillWanted(id)) {
        std::optional<DownloadTable::Download> d = downloads_.Find(id);
        if (!d) return;
        SaveInfo(*d);
        if (d->size && SizeOf(Partial(*d)) >= d->size) {
            if (Finish(id)) return;
            continue;
        }
        if (d->sources.empty()) {
            downloads_.Update(id, [](DownloadTable::Download& d) {
                if (d.status == kDownloadStopped) return;
                d.status = kDownloadWaitingForHosts;
                d.searching = true;
                d.tryingHost = 0;
            });
            return;
        }
        bool progressed = false;
        int retryAfter = 0;
        for (size_t i = 0; i < d->sources.size() && StillWanted(id); ++i) {
            const DownloadTable::Source source = d->sources[i];
            std::string key = std::to_string(id) + "/" + Dotted(source.address) + ":" +
                              std::to_string(source.port);
            {
                std::lock_guard lock(mutex_);
                if (failures_[key] >= kMaxFailures) continue;
            }
            downloads_.Update(id, [&](DownloadTable::Download& d) {
                if (d.status == kDownloadStopped) return;
                d.status = kDownloadConnecting;
                d.tryingHost = static_cast<int32_t>(i) + 1;
            });
            bool queued = false;
            uint64_t before = SizeOf(Partial(*d));
            std::string failure = Fetch(id, source, queued, retryAfter);
            if (failure.empty()) {
                if (Finish(id)) return;
                // The whole file did not match. The bytes may have come from an
                // earlier run or another source, so the source gets one more
                // chance from scratch; a second mismatch and it goes.
                bool again;
                {
                    std::lock_guard lock(mutex_);
                    again = mismatches_[key]++ > 0;
                }
                progressed = true;
                if (!again) break;
                downloads_.Update(id, [&](DownloadTable::Download& d) {
                    std::erase_if(d.sources, [&](const DownloadTable::Source& s) {
                        return s.address == source.address && s.port == source.port;
                    });
                });
                progressed = true;
                break;
            }
            if (SizeOf(Partial(*d)) > before) progressed = true;
            std::lock_guard lock(mutex_);
            ++failures_[key];
        }
        if (!StillWanted(id)) return;
        if (progressed) continue;
        // Every source failed this round: wait, longer each time.
        int wait = std::max(retryAfter, std::min(600, 5 << std::min(round++, 7)));
        downloads_.Update(id, [&](DownloadTable::Download& d) {
            if (d.status == kDownloadStopped) return;
            d.status = kDownloadWaitingToRetry;
            d.retryAt = std::time(nullptr) + wait;
            d.receivingFrom = 0;
            d.bytesPerSecond = 0;
        });
        return;
    }
}

std::string Downloader::Fetch(int32_t id, const DownloadTable::Source& source, bool& queued,
                              int& retryAfter) {
    int fd = ConnectTo(source.address, source.port);
    if (fd < 0) return "Could not connect";
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            ::close(fd);
            return "Stopped";
        }
        sockets_.insert(fd);
    }
    struct Closer {
        Downloader* self;
        int fd;
        ~Closer() {
            std::lock_guard lock(self->mutex_);
            self->sockets_.erase(fd);
            ::close(fd);
        }
    } closer{this, fd};

    std::string input;
    char buffer[64 * 1024];
    while (StillWanted(id)) {
        std::optional<DownloadTable::Download> d = downloads_.Find(id);
        if (!d) return "Removed";
        fs::path partial = Partial(*d);
        std::error_code ec;
        fs::create_directories(partial.parent_path(), ec);
        uint64_t have = SizeOf(partial);
        if (d->size && have >= d->size) return "";
        std::string range = "bytes=" + std::to_string(have) + "-";
        if (d->size) range += std::to_string(std::min(d->size, have + kRequestChunk) - 1);
        std::string request =
            "GET /uri-res/N2R?urn:sha1:" + d->sha1 +
            " HTTP/1.1\r\nHost: " + Dotted(source.address) + ":" + std::to_string(source.port) +
            "\r\nUser-Agent: " + (agent_ ? agent_() : "Korvana") + "\r\nRange: " + range +
            "\r\nX-Queue: 0.1\r\nConnection: Keep-Alive\r\n\r\n";
        if (!SendAll(fd, request)) return "Connection lost";

        HeaderBlock head;
        size_t used = 0;
        while (true) {
            HeaderBlock::Status status = HeaderBlock::Parse(input, kMaxResponseHead, head, used);
            if (status == HeaderBlock::Status::Error) return "Bad response";
            if (status == HeaderBlock::Status::Done) break;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return "Connection lost";
            input.append(buffer, static_cast<size_t>(n));
        }
        input.erase(0, used);
        int code = head.StatusCode();
        std::optional<uint64_t> length = Number(head.Get("Content-Length").value_or(""));
        if (std::optional<std::string> alt = head.Get("X-Alt")) {
            std::vector<DownloadTable::Source> more;
            for (std::string_view rest = *alt; !rest.empty();) {
                size_t comma = rest.find(',');
                if (std::optional<HostPort> host =
                        HostPort::Parse(platform::TrimWhite(rest.substr(0, comma))))
                    if (std::optional<uint32_t> address = ParseDottedIPv4(host->host))
                        more.push_back({*address, host->port, false});
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            if (!more.empty()) downloads_.AddSources(id, more);
        }
        if (code == 503) {
            // The body of a refusal, if any, is skipped.
            if (length && *length > 0) return "Busy";
            std::optional<std::string> queue = head.Get("X-Queue");
            if (!queue) {
                retryAfter = static_cast<int>(std::min<uint64_t>(
                    3600, Number(head.Get("Retry-After").value_or("")).value_or(0)));
                return "Busy";
            }
            queued = true;
            int pollMin = 5;
            int position = 0;
            for (std::string_view rest = *queue; !rest.empty();) {
                size_t comma = rest.find(',');
                std::string_view part = platform::TrimWhite(rest.substr(0, comma));
                size_t equals = part.find('=');
                if (equals != std::string_view::npos) {
                    std::string key = platform::ToLowerAscii(part.substr(0, equals));
                    uint64_t value = Number(part.substr(equals + 1)).value_or(0);
                    if (key == "pollmin")
                        pollMin = static_cast<int>(std::min<uint64_t>(value, 300));
                    if (key == "position")
                        position = static_cast<int>(std::min<uint64_t>(value, 1 << 20));
                }
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            downloads_.Update(id, [&](DownloadTable::Download& d) {
                if (d.status == kDownloadStopped) return;
                d.status = kDownloadRemotelyQueued;
                d.reason = "Queued at position " + std::to_string(position);
            });
            // Asking again sooner than pollMin counts as flooding.
            auto until =
                Clock::now() + std::chrono::seconds(pollMin) + std::chrono::milliseconds(100);
            while (Clock::now() < until && StillWanted(id)) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(100));
            }
            continue;
        }
        if (code != 200 && code != 206) return code == 404 ? "Not found" : "Refused";
        if (!length) return "No content length";
        uint64_t start = 0, total = *length;
        if (code == 206) {
            std::string rangeText = head.Get("Content-Range").value_or("");
            // "bytes s-e/total"
            size_t space = rangeText.find(' '), dash = rangeText.find('-'),
                   slash = rangeText.find('/');
            if (space == std::string::npos || dash == std::string::npos ||
                slash == std::string::npos || !(space < dash && dash < slash))
                return "Bad range";
            std::optional<uint64_t> s =
                Number(std::string_view(rangeText).substr(space + 1, dash - space - 1));
            std::optional<uint64_t> t = Number(std::string_view(rangeText).substr(slash + 1));
            if (!s || !t || *s != have) return "Bad range";
            start = *s;
            total = *t;
        } else if (have > 0) {
            // The whole file again: start over rather than trust a misaligned part.
            fs::resize_file(partial, 0, ec);
            have = 0;
        }
        if (d->size && total != d->size) return "Wrong size";
        if (!d->size) downloads_.Update(id, [&](DownloadTable::Download& d) { d.size = total; });
        if (start + *length > total) return "Bad range";

        int file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) return "Cannot write the partial file";
        downloads_.Update(id, [&](DownloadTable::Download& d) {
            if (d.status == kDownloadStopped) return;
            d.status = kDownloadReceiving;
            d.receivingFrom = 1;
            d.reason.clear();
        });
        uint64_t received = 0;
        auto started = Clock::now();
        auto reported = started;
        std::string failure;
        while (received < *length) {
            size_t take;
            if (!input.empty()) {
                take = static_cast<size_t>(std::min<uint64_t>(input.size(), *length - received));
                std::memcpy(buffer, input.data(), take);
                input.erase(0, take);
            } else {
                size_t want =
                    static_cast<size_t>(std::min<uint64_t>(sizeof buffer, *length - received));
                float limit = prefs_.Values().downloadLimit;
                if (limit > 0) {
                    double rate = limit * 1024.0;
                    want = std::min<size_t>(want,
                                            std::max<size_t>(1024, static_cast<size_t>(rate / 10)));
                    double due = static_cast<double>(received) / rate;
                    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
                    if (due > elapsed)
                        std::this_thread::sleep_for(std::chrono::duration<double>(due - elapsed));
                }
                ssize_t n = ::recv(fd, buffer, want, 0);
                if (n <= 0) {
                    failure = "Connection lost";
                    break;
                }
                take = static_cast<size_t>(n);
            }
            if (::pwrite(file, buffer, take, static_cast<off_t>(start + received)) !=
                static_cast<ssize_t>(take)) {
                failure = "Cannot write the partial file";
                break;
            }
            received += take;
            auto now = Clock::now();
            double elapsed = std::chrono::duration<double>(now - started).count();
            int32_t speed =
                elapsed > 0 ? static_cast<int32_t>(static_cast<double>(received) / elapsed) : 0;
            float least = prefs_.Values().minDownloadSpeed;
            if (least > 0 && now - started > kSlowGrace &&
                speed < static_cast<int32_t>(least * 1024)) {
                failure = "Too slow";
                break;
            }
            if (now - reported > std::chrono::milliseconds(250) || received == *length) {
                reported = now;
                uint64_t done = start + received;
                downloads_.Update(id, [&](DownloadTable::Download& d) {
                    d.completed = done;
                    d.bytesPerSecond = speed;
                });
            }
            if (!StillWanted(id)) {
                failure = "Paused";
                break;
            }
        }
        ::close(file);
        if (!failure.empty()) return failure;
    }
    return "Stopped";
}

bool Downloader::Finish(int32_t id) {
    std::optional<DownloadTable::Download> d = downloads_.Find(id);
    if (!d) return true;
    fs::path partial = Partial(*d);
    std::string actual = FileSha1(partial);
    std::error_code ec;
    if (actual != d->sha1) {
        // Without a hash tree the bad ranges cannot be told apart: the file starts over.
        fs::remove(partial, ec);
        downloads_.Update(id, [](DownloadTable::Download& d) {
            d.completed = 0;
            d.reason = "The file did not match its SHA-1; trying other sources";
        });
        return false;
    }
    fs::path folder = EngineFile::HostPath(prefs_.Values().downloadFolder);
    fs::create_directories(folder, ec);
    std::string name = DownloadTable::SafeFileName(d->name);
    fs::path target = folder / name;
    for (int n = 1; fs::exists(target); ++n) {
        fs::path base = fs::path(name).stem(), extension = fs::path(name).extension();
        target = folder / (base.string() + " (" + std::to_string(n) + ")" + extension.string());
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::copy_file(partial, target, ec);
        if (!ec) fs::remove(partial, ec);
    }
    if (ec) {
        downloads_.Update(id, [](DownloadTable::Download& d) {
            d.status = kDownloadStopped;
            d.reason = "Cannot move the file into the downloads folder";
        });
        return true;
    }
    fs::path info = partial;
    info += ".info";
    fs::remove(info, ec);
    std::string path = target.string();
    downloads_.Update(id, [&](DownloadTable::Download& d) {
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
