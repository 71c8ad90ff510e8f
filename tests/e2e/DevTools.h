#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonValue>

namespace e2e {

// The web engine's remote debugging endpoint on loopback (the program runs
// with QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:<port>): the list of open
// pages, script run in a page, and screenshots of a page. Every call is
// bounded by a timeout and fails quietly (nothing) when the program is not
// (yet) there.
class DevTools {
  public:
    explicit DevTools(int port) : port_(port) {}

    struct Page {
        std::string url;
        std::string title;
        std::string webSocket;  // path of the page's debugging socket
    };
    std::vector<Page> Pages() const;
    // The pages whose address ends with `file` ("search.html").
    std::vector<Page> PagesOf(const std::string& file) const;

    // The value of a script expression in the page (promises awaited).
    std::optional<QJsonValue> Evaluate(const Page& page, const std::string& expression) const;
    // A PNG of what the page shows.
    std::optional<QByteArray> Screenshot(const Page& page) const;

    // A free loopback port for the program to listen on.
    static int FreePort();

  private:
    std::optional<QJsonValue> Call(const Page& page, const char* method,
                                   const QJsonValue& params) const;
    int port_;
};

}  // namespace e2e
