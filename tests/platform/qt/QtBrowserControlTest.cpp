/*
 * Drives a real QtBrowserControl through pages written into a scratch folder. It covers command
 * addresses, calls into page functions through the script object, timers, the window title and
 * focus notices. RecordingEvents is the listener: it records every address before navigation and
 * refuses those containing "wyn:" or "cancel-me", so commands never load a document. Load waits
 * for the document-complete count to rise, Call passes one string array to a page function, and
 * WaitForCommands runs the Qt event loop until enough commands have arrived.
 */
#include "platform/qt/QtBrowserControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <functional>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"
#include "platform/qt/QtBrowserPage.h"
#include "support/TempPlatformRoot.h"

namespace {

using platform::DispatchPtr;
using platform::DispId;
using platform::QtBrowserPage;
using platform::Variant;

class RecordingEvents : public platform::BrowserEvents {
  public:
    void OnBeforeNavigate(const std::string& url, bool& cancel) override {
        addresses.push_back(url);
        // The match may fall anywhere in the address, and a refused address leaves the current
        // document loaded.
        cancel =
            url.find("wyn:") != std::string::npos || url.find("cancel-me") != std::string::npos;
    }
    void OnDocumentComplete() override { ++completes; }
    void OnTimer(uint32_t id) override {
        ticks.push_back(id);
        if (onTimer) onTimer(id);
    }
    void OnSetFocus() override { focus.push_back("in"); }
    void OnKillFocus() override { focus.push_back("out"); }

    // The command addresses seen, in order.
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const auto& address : addresses)
            if (address.rfind("wyn:", 0) == 0) commands.push_back(address);
        return commands;
    }

    std::vector<std::string> addresses;
    int completes = 0;
    std::vector<uint32_t> ticks;
    std::function<void(uint32_t)> onTimer;
    std::vector<std::string> focus;
};

// A JavaScript literal of a text.
std::string ScriptText(const std::string& text) {
    // The text goes into a one-element JSON array so that Qt quotes and escapes it; for a"b the
    // result is ["a\"b"].
    const QByteArray json =
        QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    // Dropping the first and last bytes removes the brackets and leaves "a\"b" with its quotes.
    return json.mid(1, json.size() - 2).toStdString();
}

class QtBrowserControlTest : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        browser_ = std::make_unique<platform::QtBrowserControl>();
        // The fixture owns the listener and lends it by pointer. TearDown unhooks it only if the
        // browser still exists, because the focus test destroys the browser itself.
        browser_->SetEvents(&events_);
        browser_->resize(400, 300);
    }
    void TearDown() override {
        if (browser_) browser_->SetEvents(nullptr);
    }

    // Writes a page into the scratch folder and loads it.
    void Load(const std::string& name, const std::string& script) {
        const auto path = machine_.Scratch() / name;
        testing_support::WriteFile(path,
                                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                   "<script>" +
                                       script + "</script></head><body></body></html>");
        // Counting from the value before navigating makes Load wait for this page's completion,
        // not an earlier one.
        const int before = events_.completes;
        browser_->Navigate(platform::FileUrl(path));
        ASSERT_TRUE(qt_test::RunUntil([&] { return events_.completes > before; }));
    }

    // Calls a page function with one array argument (element 0 first).
    platform::HResult Call(const DispatchPtr& script, const std::string& function,
                           const std::vector<std::string>& array = {}) {
        DispId id = 0;
        // An unknown name makes Call return E_FAIL without invoking anything.
        if (platform::Failed(script->GetIDsOfNames(function, id))) return platform::E_FAIL;
        std::vector<Variant> elements(array.begin(), array.end());
        // The whole list travels as a single argument, a SafeArray of text variants with element 0
        // first.
        std::vector<Variant> args{Variant(platform::SafeArray(std::move(elements)))};
        Variant result("untouched");
        const platform::HResult hr =
            script->Invoke(id, platform::InvokeKind::Method, args, &result);
        if (platform::Succeeded(hr)) {
            // The page functions here return nothing, so a successful call must overwrite
            // "untouched" with an empty result.
            EXPECT_TRUE(result.IsEmpty());
        }
        return hr;
    }

    void WaitForCommands(size_t count) {
        ASSERT_TRUE(qt_test::RunUntil([&] { return events_.Commands().size() >= count; }));
    }

    RecordingEvents events_;
    std::unique_ptr<platform::QtBrowserControl> browser_;
};

// The page command decoder needs each address exactly as the page wrote it.
TEST_F(QtBrowserControlTest, CommandAddressesArriveAsThePageWroteThem) {
    const struct {
        std::string written;
        std::string arrives;
    } cases[] = {
        {"wyn:|SEPERATOR|Search|SEPERATOR|a%20b", "wyn:|SEPERATOR|Search|SEPERATOR|a%20b"},
        // What the page helper makes of: say "hi" | <b> 50% it's é/%2f
        {"wyn:|SEPERATOR|Search|SEPERATOR|say%20\"hi\"%20%7C%20%3Cb%3E%2050%25%20it's%20é%2F%252f",
         "wyn:|SEPERATOR|Search|SEPERATOR|say%20\"hi\"%20%7C%20%3Cb%3E%2050%25%20it's%20é%2F%252f"},
        {"wyn:a<b>c\"d'e|f g", "wyn:a<b>c\"d'e|f g"},
        {"wyn:%25 %2f %2F %7c %7C", "wyn:%25 %2f %2F %7c %7C"},
        {"wyn:{}^`\\[];@=$&#frag", "wyn:{}^`\\[];@=$&#frag"},
        {"wyn:%zz%2", "wyn:%zz%2"},
        // Letters outside ASCII, raw or escaped, arrive as letters (UTF-8).
        {"wyn:héllo 中文 😀", "wyn:héllo 中文 😀"},
        {"wyn:%C3%A9%e4%b8%ad", "wyn:é中"},
        {"wyn:%FF%C3%41", "wyn:%FF%C3%41"},
        {"WYN:Upper", "wyn:Upper"},  // the browser writes schemes in lower case
    };
    std::string list;
    // Each case becomes a quoted JSON string inside a JavaScript array literal. The trailing comma
    // adds no element there.
    for (const auto& c : cases) list += ScriptText(c.written) + ",";
    Load("commands.html", "var addresses = [" + list +
                              "];\n"
                              "function go() {\n"
                              "  addresses.forEach(function (a) { location.href = a; });\n"
                              "  var link = document.createElement('a');\n"
                              "  link.href = 'wyn:clicked|SEPERATOR|x';\n"
                              "  document.body.appendChild(link);\n"
                              "  link.click();\n"
                              "}");
    const auto script = browser_->ScriptObject();
    ASSERT_TRUE(script);
    ASSERT_EQ(Call(script, "go"), platform::S_OK);

    // One more command than there are cases, for the clicked link.
    const size_t count = std::size(cases) + 1;
    WaitForCommands(count);
    const auto commands = events_.Commands();
    ASSERT_EQ(commands.size(), count);
    // Per the table, addresses arrive as written, except percent escapes that form valid UTF-8,
    // which arrive decoded, and an upper-case scheme, which arrives in lower case.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(commands[i], cases[i].arrives) << "written: " << cases[i].written;
    EXPECT_EQ(commands.back(), "wyn:clicked|SEPERATOR|x");
    // Refused commands never start a load of their own.
    EXPECT_EQ(events_.completes, 1);
}

TEST_F(QtBrowserControlTest, TheScriptObjectKnowsTheLoadedDocumentsFunctions) {
    // No document has been loaded yet, so there is no script object.
    EXPECT_FALSE(browser_->ScriptObject());
    Load("first.html",
         "function first(items) {\n"
         "  location.href = 'wyn:echo:' + encodeURIComponent(JSON.stringify(items));\n"
         "}\n"
         "window.assigned = function () {};\n"
         "var notAFunction = 1;\n"
         "function leave(target) {\n"
         "  location.href = target[0];\n"
         "  setTimeout(function () { location.href = 'wyn:still-here'; }, 50);\n"
         "}");
    const DispatchPtr firstScript = browser_->ScriptObject();
    ASSERT_TRUE(firstScript);
    DispId id = 0;
    EXPECT_EQ(firstScript->GetIDsOfNames("first", id), platform::S_OK);
    // Name lookup ignores case, and functions assigned to window are found. A plain variable,
    // built-ins such as alert, unknown names and the empty name are not.
    EXPECT_EQ(firstScript->GetIDsOfNames("FIRST", id), platform::S_OK);
    EXPECT_EQ(firstScript->GetIDsOfNames("assigned", id), platform::S_OK);
    for (const char* missing : {"notAFunction", "alert", "setTimeout", "second", ""})
        EXPECT_EQ(firstScript->GetIDsOfNames(missing, id), platform::DISP_E_UNKNOWNNAME) << missing;

    // The array reaches the page intact, whatever its texts hold.
    const std::vector<std::string> items = {"plain",
                                            "quote \" apostrophe ' backslash \\",
                                            "</script><script>alert(1)</script>",
                                            "line\nbreak\u2028separator",
                                            "é中😀",
                                            "a|SEPERATOR|b",
                                            ""};
    ASSERT_EQ(Call(firstScript, "first", items), platform::S_OK);
    WaitForCommands(1);
    // The page percent-encodes the JSON of its argument into the address. substr(9) drops the nine
    // characters of "wyn:echo:", and decoding and parsing the rest gives the list back.
    const std::string echoed = events_.Commands()[0];
    ASSERT_EQ(echoed.rfind("wyn:echo:", 0), 0u) << echoed;
    const QJsonArray array =
        QJsonDocument::fromJson(
            QUrl::fromPercentEncoding(QByteArray::fromStdString(echoed.substr(9))).toUtf8())
            .array();
    std::vector<std::string> received;
    for (const auto& value : array) received.push_back(value.toString().toStdString());
    EXPECT_EQ(received, items);

    // A navigation the listener refuses leaves the document where it is.
    ASSERT_EQ(Call(firstScript, "leave", {"second.html?cancel-me"}), platform::S_OK);
    WaitForCommands(2);
    EXPECT_EQ(events_.Commands()[1], "wyn:still-here");
    EXPECT_EQ(events_.completes, 1);
    // While the document stays the same, ScriptObject returns the very same object.
    EXPECT_EQ(browser_->ScriptObject(), firstScript);

    // The next document brings its own functions; the old object is dead.
    Load("second.html", "function second() { location.href = 'wyn:from|second %C3%A9'; }");
    const DispatchPtr secondScript = browser_->ScriptObject();
    ASSERT_TRUE(secondScript);
    EXPECT_NE(secondScript, firstScript);
    EXPECT_EQ(secondScript->GetIDsOfNames("second", id), platform::S_OK);
    EXPECT_EQ(secondScript->GetIDsOfNames("first", id), platform::DISP_E_UNKNOWNNAME);
    // After the next document loads, the old object can no longer reach the function, and Call
    // gets E_FAIL.
    EXPECT_EQ(Call(firstScript, "first", {"late"}), platform::E_FAIL);
    EXPECT_EQ(events_.completes, 2);
    // The new document's commands come through as exactly as the first's.
    ASSERT_EQ(Call(secondScript, "second"), platform::S_OK);
    WaitForCommands(3);
    // %C3%A9 arrives decoded as é, while the space and the | arrive as written.
    EXPECT_EQ(events_.Commands()[2], "wyn:from|second é");
}

TEST_F(QtBrowserControlTest, TimersTickWithTheirIdsUntilKilled) {
    // Timer 7 kills itself at its first tick; timer 8 runs on.
    events_.onTimer = [&](uint32_t id) {
        // Killing timer 7 from inside its own tick stops it after exactly one tick, despite its 1
        // ms period.
        if (id == 7) browser_->KillTimer(7);
    };
    browser_->SetTimer(7, 1);
    browser_->SetTimer(8, 500);
    // If the 500 ms period were still in force, the three ticks awaited below would take at least
    // 1.5 seconds.
    browser_->SetTimer(8, 5);  // a new period replaces the old one
    ASSERT_TRUE(qt_test::RunUntil(
        [&] { return std::count(events_.ticks.begin(), events_.ticks.end(), 8u) >= 3; }));
    EXPECT_EQ(std::count(events_.ticks.begin(), events_.ticks.end(), 7u), 1);
    browser_->KillTimer(8);
    browser_->KillTimer(99);  // never set: nothing happens
}

TEST_F(QtBrowserControlTest, WindowTextIsTheWidgetsTitle) {
    std::vector<QString> told;
    QObject::connect(browser_.get(), &QWidget::windowTitleChanged,
                     [&](const QString& title) { told.push_back(title); });
    browser_->SetWindowText("Search — é");
    EXPECT_EQ(browser_->windowTitle(), QString::fromUtf8("Search — é"));
    EXPECT_EQ(told, std::vector<QString>{QString::fromUtf8("Search — é")});
}

TEST_F(QtBrowserControlTest, FocusEnteringAndLeavingTheBrowserIsReported) {
    QWidget window;
    // The window must not delete the fixture's browser when it goes.
    struct GiveBack {
        QPointer<QWidget> browser;
        // giveBack is declared after window, so it is destroyed first and takes the browser out of
        // the window before the window deletes its children. The QPointer is null if the browser
        // was already deleted by the reset at the end.
        ~GiveBack() {
            if (browser) browser->setParent(nullptr);
        }
    } giveBack{browser_.get()};
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(other);
    // Adding the browser to the layout reparents it into window, which is why GiveBack is needed.
    layout->addWidget(browser_.get());
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The test waits until the window is active before moving the focus, so that the focus changes
    // take effect.
    ASSERT_TRUE(qt_test::RunUntil([&] { return window.isActiveWindow(); }));

    other->setFocus();
    // Focusing the view inside the control counts as entering the browser and records "in".
    browser_->View()->setFocus();
    ASSERT_TRUE(qt_test::RunUntil([&] { return !events_.focus.empty(); }));
    other->setFocus();
    ASSERT_TRUE(qt_test::RunUntil([&] { return events_.focus.size() >= 2; }));
    EXPECT_EQ(events_.focus, (std::vector<std::string>{"in", "out"}));

    // A control that goes while it holds the focus tells nobody.
    browser_->View()->setFocus();
    ASSERT_TRUE(qt_test::RunUntil([&] { return events_.focus.size() >= 3; }));
    // The browser is destroyed while it holds the focus. After the events are processed the list
    // still has three entries, so no "out" was reported.
    browser_.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(events_.focus, (std::vector<std::string>{"in", "out", "in"}));
}

}  // namespace
