/*
 * Builds the main window's toolbar from two bitmap strips. CutStrip reads a strip, makes its key
 * colour transparent and cuts it into equal pictures; the constructor then adds one action per
 * page command, giving command i picture i from each strip, and re-emits each action's trigger as
 * the PageCommand signal with that command's id. A missing or short strip leaves buttons without
 * pictures; it does not stop the toolbar from being built.
 */
#include "client/qt/CMainToolBar.h"

#include <QAction>
#include <QBitmap>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QToolButton>

#include "client/frame/PageCommands.h"
#include "client/frame/ToolbarImages.h"
#include "platform/Paths.h"

namespace {

// Converts a program-folder path into the host's form before it reaches QFile.
QString HostFile(const std::string& path) {
    return QString::fromStdString(platform::ToHostPath(path).string());
}

}  // namespace

QList<QPixmap> CMainToolBar::CutStrip(const QString& file, int size) {
    QList<QPixmap> pictures;
    QFile bmp(file);
    // A size below 1 would give zero-wide or negative cuts, so it is rejected here. Both that and
    // an unreadable file give an empty list.
    if (size < 1 || !bmp.open(QIODevice::ReadOnly)) return pictures;
    const QByteArray bytes = bmp.readAll();
    QImage strip;
    // The raw bytes are kept because the key colour is read from the file's stored pixels, not
    // from the decoded image.
    if (!strip.loadFromData(bytes, "BMP")) return pictures;
    // The key is the first pixel as stored in the file; when none can be read, white is used.
    const uint32_t mask =
        BitmapFirstStoredPixel(std::string_view(bytes.constData(), bytes.size())).value_or(kWhite);
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // Only red, green and blue are compared, so a pixel of the key colour becomes fully
    // transparent whatever its alpha; with a mask of 0xFF00FF, for example, every magenta pixel is
    // cleared.
    const QRgb transparent = qRgb(mask >> 16 & 0xFF, mask >> 8 & 0xFF, mask & 0xFF);
    for (int y = 0; y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
    }
    // ToolbarImageCount decides how many pictures there are. Each picture is `size` wide and the
    // full strip high, taken from left to right.
    const int count = ToolbarImageCount(strip.width(), size);
    for (int i = 0; i < count; ++i)
        pictures.push_back(QPixmap::fromImage(strip.copy(i * size, 0, size, strip.height())));
    return pictures;
}

CMainToolBar::CMainToolBar(const GuiSettings& settings, const std::string& programFolder,
                           QWidget* parent)
    : QToolBar(QStringLiteral("Toolbar"), parent) {
    setObjectName(QStringLiteral("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setContentsMargins(1, 1, 1, 1);
    const int size = settings.ToolbarSize;
    setIconSize(QSize(size, size));

    const QList<QPixmap> normal =
        CutStrip(HostFile(programFolder + "GUI\\Toolbar\\Toolbar_Enabled.bmp"), size);
    // After a failed first strip the second is not tried.
    const QList<QPixmap> hot =
        normal.isEmpty()
            ? QList<QPixmap>()
            : CutStrip(HostFile(programFolder + "GUI\\Toolbar\\Toolbar_Hot.bmp"), size);
    // Every button gets the same fixed size, derived from the picture size.
    const PixelSize button = ToolbarButtonSize(size);
    for (size_t i = 0; i < kPageCommandCount; ++i) {
        const ::PageCommand& command = PageCommandAt(i);
        QIcon icon;
        // Commands past the end of a short or empty strip still get a button, only without that
        // picture.
        if (static_cast<qsizetype>(i) < normal.size()) icon.addPixmap(normal[i], QIcon::Normal);
        if (static_cast<qsizetype>(i) < hot.size()) icon.addPixmap(hot[i], QIcon::Active);
        // The action's text is read through the member pointer that the command names in the
        // settings. Its tooltip and status tip are then set separately.
        const QString tooltip = QString::fromStdString(settings.*command.tooltip);
        QAction* action = addAction(icon, tooltip);
        action->setToolTip(QString::fromStdString(CommandTooltip(settings, command.id)));
        action->setStatusTip(QString::fromStdString(CommandPrompt(settings, command.id)));
        const uint32_t id = command.id;
        // The id is copied into the lambda, so each button reports its own command.
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT PageCommand(id); });
        // widgetForAction returns the button Qt made for the action; the cast skips sizing when
        // that widget is not a tool button.
        if (auto* tool = qobject_cast<QToolButton*>(widgetForAction(action))) {
            tool->setFixedSize(button.width, button.height);
            tool->setAutoRaise(true);
        }
    }
}
