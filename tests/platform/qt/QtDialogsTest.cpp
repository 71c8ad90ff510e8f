/*
 * Tests the Qt message box, folder picker and shell entry points by letting each call open its
 * real modal dialog, then answering it from a timer that polls in the same event loop.
 * WhenDialogShows arms the timer before the blocking call. The callback runs inside the dialog's
 * own loop, copies out what the dialog shows and closes it, and the call then returns the answer.
 * The shell tests point the QDesktopServices handlers for three schemes at a recording object, so
 * nothing is handed to the desktop. The fixtures built on PlatformTest run against a fresh
 * temporary platform root.
 */
#include "platform/qt/QtDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "support/TempPlatformRoot.h"

namespace {

using namespace platform;

// Acts on the next modal dialog once it is up.
void WhenDialogShows(std::function<void(QWidget*)> act) {
    // The timer has no parent and removes itself with deleteLater once it has found a dialog. It
    // polls every 5 ms because the dialog only exists after the caller has entered its blocking
    // call.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            // The timer stops before act runs, so a later tick cannot act on the same dialog again
            // while act lets events be processed.
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start(5);
}

// Holds what the callback read from the box. The test compares these fields after MessageBox
// returns, when the box no longer exists.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows a box through the platform's entry point and clicks `click` in it
// (NoButton: closes it with Escape).
int ShowAndAnswer(const std::string& text, const std::string& caption, unsigned flags,
                  QMessageBox::StandardButton click, ShownBox& shown) {
    WhenDialogShows([&shown, click](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_TRUE(box);
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        shown.buttons = box->standardButtons();
        // defaultButton() gives a button widget; standardButton maps it back to the enum so it can
        // be compared with the table.
        shown.defaultButton = box->standardButton(box->defaultButton());
        shown.format = box->textFormat();
        // reject() closes the box the way Escape does, which is the path the NoButton rows test.
        if (click == QMessageBox::NoButton)
            box->reject();
        else
            box->button(click)->click();
    });
    // The timer was armed first. MessageBox blocks in the dialog's loop, and that loop is where
    // the timer fires.
    return MessageBox(text, caption, flags);
}

TEST(QtDialogsTest, MessageBoxesShowTheirFlagsAndAnswerWithTheButtonsId) {
    // Checked first, because every case waits for a real box to appear.
    ASSERT_TRUE(MessageBoxIsInteractive());
    using B = QMessageBox;
    // Each row gives the flags passed, the icon, buttons and default the box must show, the button
    // to press and the id MessageBox must return for it.
    const struct {
        unsigned flags;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::StandardButton click;
        int result;
    } cases[] = {
        {kMbOk | kMbIconError, B::Critical, B::Ok, B::Ok, B::Ok, kIdOk},
        {kMbOkCancel | kMbIconWarning, B::Warning, B::Ok | B::Cancel, B::Ok, B::Cancel, kIdCancel},
        {kMbYesNo | kMbIconQuestion, B::Question, B::Yes | B::No, B::Yes, B::No, kIdNo},
        {kMbYesNo | 0x100, B::NoIcon, B::Yes | B::No, B::No, B::Yes, kIdYes},
        {0x3 | kMbIconInformation, B::Information, B::Yes | B::No | B::Cancel, B::Yes, B::Cancel,
         kIdCancel},
        {0x2, B::NoIcon, B::Abort | B::Retry | B::Ignore, B::Abort, B::Ignore, 5},
        {0x5, B::NoIcon, B::Retry | B::Cancel, B::Retry, B::Retry, 4},
        // Escape answers like the box's cancel.
        {kMbOkCancel, B::NoIcon, B::Ok | B::Cancel, B::Ok, B::NoButton, kIdCancel},
        {kMbOk, B::NoIcon, B::Ok, B::Ok, B::NoButton, kIdOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ShownBox shown;
        // The text mixes "\r\n" and a lone "\r" and contains markup. The checks below expect both
        // line ends to become "\n" and the box to use plain text, so the tags show literally.
        EXPECT_EQ(ShowAndAnswer("First line\r\nsecond\rthird <b>plain</b>", "Korvana", c.flags,
                                c.click, shown),
                  c.result);
        EXPECT_EQ(shown.title, "Korvana");
        EXPECT_EQ(shown.text, "First line\nsecond\nthird <b>plain</b>");
        EXPECT_EQ(shown.format, Qt::PlainText);
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_EQ(shown.defaultButton, c.defaultButton);
    }
}

TEST(QtDialogsTest, ABoxAskedForOnAnotherThreadShowsOnTheUiThread) {
    std::thread::id shownOn;
    WhenDialogShows([&](QWidget* dialog) {
        shownOn = std::this_thread::get_id();
        qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click();
    });
    auto answer = std::async(std::launch::async, [] {
        return MessageBox("Overwrite?", "Setup", kMbYesNo | kMbIconQuestion);
    });
    // The main thread has to keep running the loop. Otherwise the box the worker asked for is
    // never shown and the future never becomes ready.
    ASSERT_TRUE(qt_test::RunUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), kIdYes);
    // The test body runs on the UI thread, so an equal id shows the dialog ran there and not on
    // the async worker.
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

class QtFolderPickerTest : public testing_support::PlatformTest {};

// Accepting after setDirectory must return that folder's path. Passing an owner must make it the
// picker's parent. Rejecting must return nullopt, even with no owner and an empty title.
TEST_F(QtFolderPickerTest, TheChosenFolderOrNothingWhenCancelled) {
    const auto folder = machine_.Scratch() / "Music";
    std::filesystem::create_directories(folder);
    QWidget owner;
    QString title;
    QWidget* parent = nullptr;
    WhenDialogShows([&](QWidget* dialog) {
        auto* picker = qobject_cast<QFileDialog*>(dialog);
        ASSERT_TRUE(picker);
        title = picker->windowTitle();
        parent = picker->parentWidget();
        picker->setDirectory(QString::fromStdString(folder.string()));
        static_cast<QDialog*>(picker)->accept();
    });
    EXPECT_EQ(BrowseForFolder(NativeWindow(&owner), "Save Downloads to..."),
              std::optional<std::string>(folder.string()));
    EXPECT_EQ(title, "Save Downloads to...");
    EXPECT_EQ(parent, &owner);

    WhenDialogShows([](QWidget* dialog) { qobject_cast<QFileDialog*>(dialog)->reject(); });
    EXPECT_EQ(BrowseForFolder(nullptr, ""), std::nullopt);
}

// Stands in for the desktop: records what would have been opened.
class DesktopRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> opened;
  public slots:
    // QDesktopServices calls the handler's slot by name, so this name must match the "open" given
    // to setUrlHandler.
    void open(const QUrl& url) { opened.push_back(url); }
};

class QtShellTest : public testing_support::PlatformTest {
  protected:
    // The handlers are installed for each test and removed in TearDown, so no later test is left
    // with a handler pointing at this fixture's recorder after it is destroyed.
    void SetUp() override {
        for (const char* scheme : {"file", "http", "magnet"})
            QDesktopServices::setUrlHandler(scheme, &desktop_, "open");
    }
    void TearDown() override {
        for (const char* scheme : {"file", "http", "magnet"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    DesktopRecorder desktop_;
};

TEST_F(QtShellTest, OpenAndExploreGoToTheDesktop) {
    const auto downloads = DriveFolder('C') / "Downloads";
    std::filesystem::create_directories(downloads);
    testing_support::WriteFile(downloads / "a b#1.mp3", "x");
    const auto file = [](const std::filesystem::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    };

    // Rows cover a Windows-style path in other letter case that resolves to the real file, a
    // native path, an http URL kept whole with its query and fragment, and "explore" on a file
    // opening its folder. "print" opens nothing.
    const struct {
        const char* verb;
        std::string path;
        std::optional<QUrl> opened;
    } cases[] = {
        {"open", "C:\\downloads\\A B#1.MP3", file(downloads / "a b#1.mp3")},
        {"open", (downloads / "a b#1.mp3").string(), file(downloads / "a b#1.mp3")},
        {"open", "http://example.com/help?x=1#top", QUrl("http://example.com/help?x=1#top")},
        {"open", "C:\\Downloads", file(downloads)},
        {"explore", "C:\\Downloads", file(downloads)},
        {"explore", "C:\\Downloads\\a b#1.mp3", file(downloads)},
        {"print", "C:\\Downloads\\a b#1.mp3", std::nullopt},
    };
    for (const auto& c : cases) {
        desktop_.opened.clear();
        // ShellExecute must return true exactly for the rows that expect something to be opened.
        EXPECT_EQ(ShellExecute(c.verb, c.path), c.opened.has_value()) << c.verb << " " << c.path;
        EXPECT_EQ(desktop_.opened, c.opened ? std::vector<QUrl>{*c.opened} : std::vector<QUrl>{})
            << c.verb << " " << c.path;
    }
}

}  // namespace

#include "QtDialogsTest.moc"
