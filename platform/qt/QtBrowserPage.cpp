#include "platform/qt/QtBrowserPage.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace platform {

namespace {

// Runs beside the page's own scripts (an isolated world shares the DOM, not
// the globals), so pages can neither see nor disturb it. Addresses seen
// before the channel is up wait for it, in order.
const char kNavigationHook[] = R"JS(
(function () {
  'use strict';
  if (typeof navigation === 'undefined' || typeof QWebChannel === 'undefined') return;
  var receiver = null;
  var waiting = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    receiver = channel.objects.korvanaNavigation;
    waiting.forEach(function (address) { receiver.navigate(address); });
    waiting = null;
  });
  navigation.addEventListener('navigate', function (event) {
    var address = event.destination.url;
    if (!event.cancelable || address.lastIndexOf('wyn:', 0) !== 0) return;
    event.preventDefault();
    if (receiver) receiver.navigate(address); else waiting.push(address);
  });
})();
)JS";

bool IsWynAddress(const QUrl& url) {
    return url.scheme().compare(QLatin1String("wyn"), Qt::CaseInsensitive) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of a %XX escape at position i, or -1.
int EscapedByte(const std::string& text, size_t i) {
    if (i + 2 >= text.size() || text[i] != '%') return -1;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Length in bytes of the UTF-8 character that starts with lead, or 0 when
// lead cannot start a character of two bytes or more.
int SequenceLength(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool ValidSecondByte(int lead, int second) {
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;  // no overlong forms
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;  // no surrogates
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;  // nothing above U+10FFFF
    return second >= 0x80 && second <= 0xBF;
}

}  // namespace

// The object the hook calls; one per page, living in the page's channel.
class QtNavigationReceiver : public QObject {
    Q_OBJECT
  public:
    explicit QtNavigationReceiver(QtBrowserPage* page) : QObject(page), page_(page) {}
    Q_INVOKABLE void navigate(const QString& address) { page_->OnHookedNavigation(address); }

  private:
    QtBrowserPage* page_;
};

QtBrowserPage::QtBrowserPage(QObject* parent)
    : QWebEnginePage(parent), channel_(new QWebChannel(this)) {
    // Without this a page's "wyn:" navigation never reaches
    // acceptNavigationRequest, which is where the last-resort refusal sits.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);

    channel_->registerObject(QStringLiteral("korvanaNavigation"), new QtNavigationReceiver(this));
    setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

    static const QString source = [] {
        QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        channelScript.open(QIODevice::ReadOnly);
        return QString::fromUtf8(channelScript.readAll()) + QString::fromUtf8(kNavigationHook);
    }();
    QWebEngineScript hook;
    hook.setName(QStringLiteral("korvana-navigation-hook"));
    hook.setSourceCode(source);
    hook.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hook.setWorldId(QWebEngineScript::ApplicationWorld);
    hook.setRunsOnSubFrames(false);
    scripts().insert(hook);
}

void QtBrowserPage::OnHookedNavigation(const QString& address) {
    if (onNavigate) onNavigate(RestoreLetters(address.toStdString()));
}

bool QtBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    const bool cancel = onNavigate && onNavigate(AddressFromUrl(url));
    // Accepting a "wyn:" address would hand it to the desktop's opener.
    return !cancel && !IsWynAddress(url);
}

std::string QtBrowserPage::RestoreLetters(const std::string& address) {
    std::string text;
    text.reserve(address.size());
    for (size_t i = 0; i < address.size();) {
        const int lead = EscapedByte(address, i);
        const int length = lead < 0 ? 0 : SequenceLength(lead);
        bool letter = length > 0;
        std::string bytes(1, static_cast<char>(lead));
        for (int k = 1; letter && k < length; ++k) {
            const int next = EscapedByte(address, i + 3 * k);
            letter = next >= 0 && (k == 1 ? ValidSecondByte(lead, next) : (next & 0xC0) == 0x80);
            bytes += static_cast<char>(next);
        }
        if (letter) {
            text += bytes;
            i += 3 * length;
        } else {
            text += address[i];
            ++i;
        }
    }
    return text;
}

std::string QtBrowserPage::AddressFromUrl(const QUrl& url) {
    QString encoded = url.toString(QUrl::FullyEncoded);
    encoded.replace(QLatin1String("%22"), QLatin1String("\""));
    return RestoreLetters(encoded.toStdString());
}

}  // namespace platform

#include "QtBrowserPage.moc"
