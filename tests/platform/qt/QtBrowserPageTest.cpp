#include "platform/qt/QtBrowserPage.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <string>

namespace {

using platform::QtBrowserPage;

TEST(QtBrowserPageTest, EscapedLettersComeBackAndEverythingElseStays) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"%C3%A9", "é"},
        {"%c3%a9", "é"},
        {"%E4%B8%AD%F0%9F%98%80", "中😀"},
        {"a%C3", "a%C3"},                        // cut short
        {"%C3%41", "%C3%41"},                    // not a continuation byte
        {"%C0%AF%E0%80%80", "%C0%AF%E0%80%80"},  // overlong forms
        {"%ED%A0%80", "%ED%A0%80"},              // a surrogate
        {"%F4%90%80%80", "%F4%90%80%80"},        // beyond U+10FFFF
        {"%25C3%25A9%2F%7C%20", "%25C3%25A9%2F%7C%20"},
        {"%", "%"},
        {"%C", "%C"},
    };
    for (const auto& c : cases) EXPECT_EQ(QtBrowserPage::RestoreLetters(c.in), c.out) << c.in;

    // What a QUrl still holds of a page's address: the quote and the letters
    // come back; the escapes QUrl adds for "|", "<" or a space stay, and the
    // page command decoder reads those as it reads the page's own.
    EXPECT_EQ(QtBrowserPage::AddressFromUrl(QUrl(QString::fromUtf8("wyn:q\"é|<x> y"))),
              "wyn:q\"é%7C%3Cx%3E%20y");
    EXPECT_EQ(QtBrowserPage::AddressFromUrl(QUrl("file:///tmp/a%20b/home.html")),
              "file:///tmp/a%20b/home.html");
}

// Whatever the listener says, a "wyn:" address never leaves the page: the
// desktop's opener would get it otherwise.
class ExposedPage : public QtBrowserPage {
  public:
    using QtBrowserPage::acceptNavigationRequest;
};

TEST(QtBrowserPageTest, CommandAddressesAreNeverAccepted) {
    ExposedPage page;
    std::vector<std::string> seen;
    bool cancel = false;
    page.onNavigate = [&](const std::string& address) {
        seen.push_back(address);
        return cancel;
    };
    const auto accepts = [&](const char* url) {
        return page.acceptNavigationRequest(QUrl(QString::fromUtf8(url)),
                                            QWebEnginePage::NavigationTypeLinkClicked, true);
    };
    EXPECT_FALSE(accepts("wyn:|SEPERATOR|ShowHome"));
    EXPECT_FALSE(accepts("WYN:x"));
    EXPECT_TRUE(accepts("file:///tmp/home.html"));
    cancel = true;
    EXPECT_FALSE(accepts("file:///tmp/home.html"));
    EXPECT_EQ(seen, (std::vector<std::string>{"wyn:%7CSEPERATOR%7CShowHome", "wyn:x",
                                              "file:///tmp/home.html", "file:///tmp/home.html"}));
}

}  // namespace
