/*
 * Carries out the platform's message boxes, shell verbs and folder picker with Qt widgets and
 * desktop services. QtMessageBox turns the flag bits into an icon, a button set and a default
 * button, hops to the UI thread when called from elsewhere, and maps the button that closed the
 * box back to a numeric id. QtShellExecute sends links to the desktop's URL handler and files or
 * folders to it as local-file URLs. QtBrowseForFolder returns the picked folder, or nothing when
 * the dialog is cancelled.
 */
#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UrlOpener.h"

namespace platform {

namespace {

// Button sets and ids of the original platform beyond the ones MessageBox.h
// names, which our programs do not use but a box must still answer.
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;

// The low four flag bits pick the button set, in the order the buttons are added; any value not
// listed gives a single OK button.
std::vector<std::pair<QMessageBox::StandardButton, int>> Buttons(unsigned flags) {
    switch (flags & 0xF) {
        case kMbOkCancel:
            return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
        case 0x2:
            return {{QMessageBox::Abort, kIdAbort},
                    {QMessageBox::Retry, kIdRetry},
                    {QMessageBox::Ignore, kIdIgnore}};
        case 0x3:
            return {{QMessageBox::Yes, kIdYes},
                    {QMessageBox::No, kIdNo},
                    {QMessageBox::Cancel, kIdCancel}};
        case kMbYesNo:
            return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
        case 0x5:
            return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
        default:
            return {{QMessageBox::Ok, kIdOk}};
    }
}

// Bits 4 to 7 pick the icon; an unlisted value shows no icon.
QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
        case kMbIconError:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconWarning:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Line breaks arrive as CR LF, LF or a bare CR.
QString BoxText(const std::string& text) {
    QString box = QString::fromUtf8(text);
    // CR LF must become LF before bare CRs are replaced, or "a\r\nb" would turn into "a\n\nb".
    box.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return box;
}

}  // namespace

int QtMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Without a QApplication, no widget can be shown, so the box is answered on standard error
    // instead.
    if (!qApp) return MessageBoxToStandardError(text, caption, flags);
    if (QThread::currentThread() != qApp->thread()) {
        int result = 0;
        // The recursive call runs on the UI thread while this thread blocks, so the captured
        // references to the arguments and to result stay valid until the call has finished.
        QMetaObject::invokeMethod(
            qApp, [&] { result = QtMessageBox(text, caption, flags); },
            Qt::BlockingQueuedConnection);
        return result;
    }

    QMessageBox box(IconOf(flags), QString::fromUtf8(caption), BoxText(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Plain text keeps Qt from reading markup in the message as rich text.
    box.setTextFormat(Qt::PlainText);
    const auto buttons = Buttons(flags);
    for (const auto& [button, id] : buttons) box.addButton(button);
    // Bits 8 to 11 give the default button's index, clamped to the last button; for example, 0x200
    // on an OK/Cancel box gives min(2, 1) = 1, which is Cancel.
    const size_t defaultIndex = std::min<size_t>((flags >> 8) & 0xF, buttons.size() - 1);
    box.setDefaultButton(buttons[defaultIndex].first);
    box.exec();
    // Closing the box without a button counts as its escape button.
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) clicked = box.escapeButton();
    for (const auto& [button, id] : buttons)
        if (clicked && box.button(button) == clicked) return id;
    // When no button matched (nothing clicked and no escape button), the last button's id is
    // returned; for an OK-only box this is kIdOk.
    return buttons.back().second;
}

bool QtShellExecute(const std::string& verb, const std::string& path) {
    // Verbs other than "open" and "explore" are refused; an empty verb counts as "open".
    if (verb != "open" && verb != "explore" && !verb.empty()) return false;
    if (!UrlScheme(path).empty() && verb != "explore")
        return QDesktopServices::openUrl(QUrl(QString::fromUtf8(path)));
    std::filesystem::path host = ToHostPath(path);
    std::error_code error;
    // The error_code overload does not throw, and a failed check also falls back to the parent
    // folder.
    if (verb == "explore" && !std::filesystem::is_directory(host, error)) host = host.parent_path();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(host.string())));
}

std::optional<std::string> QtBrowseForFolder(void* owner, const std::string& title) {
    const QString folder =
        QFileDialog::getExistingDirectory(WidgetOfNativeWindow(owner), QString::fromUtf8(title),
                                          QString(), QFileDialog::ShowDirsOnly);
    // An empty result means the dialog was cancelled.
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

}  // namespace platform
