#pragma once

#include <QWebEnginePage>

#include <functional>
#include <string>

class QWebChannel;

namespace platform {

// The web page behind a QtBrowserControl. It reports every navigation with
// the address as the page wrote it, and never hands a "wyn:" address (a page
// command) to the desktop.
//
// Why a script hook: QUrl re-encodes addresses ("|" becomes %7C, a '"' %22,
// "%2f" %2F, a stray "%" %25) and cannot tell "|" from "%7C" afterwards, but
// page commands must reach their decoder as the page wrote them. So a script
// in an isolated world listens to the document's navigate events, cancels
// every "wyn:" navigation and hands its address, unchanged, over a web
// channel; the browser's own address text is exact except that letters
// outside ASCII arrive as UTF-8 escapes, which are put back (RestoreLetters).
// A "wyn:" navigation the hook cannot cancel (a subframe's, or one before
// the hook is in place) reaches acceptNavigationRequest and is reported from
// its QUrl (AddressFromUrl), refused all the same.
class QtBrowserPage : public QWebEnginePage {
    Q_OBJECT
  public:
    explicit QtBrowserPage(QObject* parent = nullptr);

    // Called for every navigation; returning true cancels it. "wyn:"
    // navigations are cancelled whatever it returns.
    std::function<bool(const std::string& address)> onNavigate;

    // Address text helpers, public for their tests.
    // UTF-8 escapes (%C3%A9) of letters outside ASCII back to the letters;
    // every other escape stays as written.
    static std::string RestoreLetters(const std::string& address);
    // The closest to the page's text that a QUrl still knows: its encoded
    // form with letters restored and the '"' QUrl escaped put back. The
    // escapes QUrl adds for " ", "|", "<", ">", "\", "^", "`", "{", "}" stay
    // (the page command decoder decodes them as it does the page's own).
    static std::string AddressFromUrl(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    friend class QtNavigationReceiver;
    void OnHookedNavigation(const QString& address);

    QWebChannel* channel_;
};

}  // namespace platform
