/*
 * A frameless splash window shaped to a loaded picture. SetBitmap must come before Show: it loads
 * the image, sizes and optionally centres the window, and builds its mask. Show fades the window
 * in and starts the timer. The timer, a click or a key all lead to Hide, which fades out when
 * asked and then closes; with WA_DeleteOnClose, closing deletes the widget, so its pointer must
 * not be used after that.
 */
#include "client/qt/CSplashScreenEx.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimerEvent>

#include "client/frame/SplashRegion.h"

CSplashScreenEx::CSplashScreenEx(QWidget* parent, int timeoutMilliseconds, uint32_t flags)
    : QWidget(parent,
              Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_Timeout(timeoutMilliseconds),
      m_Flags(flags) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window keeps the keyboard; a click or key still reaches us
    // when the user gives it to the splash.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("SplashScreenExClass"));
    // The size stays zero until a picture is set, so nothing appears if SetBitmap fails.
    resize(0, 0);
}

bool CSplashScreenEx::SetBitmap(const QString& file, QColor transparent) {
    QImage image;
    if (!image.load(file)) return false;
    // RGB32 gives one 32-bit word per pixel, which is what the region scan below reads.
    image = image.convertToFormat(QImage::Format_RGB32);
    m_Bitmap = QPixmap::fromImage(image);
    resize(image.size());

    // Centring on the screen takes precedence over centring on the parent; with neither flag the
    // position is left unchanged.
    if (m_Flags & kSplashCentreOnScreen) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            const SplashPoint at = CentredIn(area.x(), area.y(), area.width(), area.height(),
                                             image.width(), image.height());
            move(at.x, at.y);
        }
    } else if ((m_Flags & kSplashCentreOnParent) && parentWidget()) {
        const QRect area = parentWidget()->frameGeometry();
        const SplashPoint at = CentredIn(area.x(), area.y(), area.width(), area.height(),
                                         image.width(), image.height());
        move(at.x, at.y);
    }

    QRegion shape;
    // The stride is passed in pixels (bytes per line divided by 4) because rows may be padded. The
    // transparent colour loses its alpha byte so that it compares as plain RGB. Each run becomes a
    // one-pixel-high rectangle in the mask.
    for (const SplashRun& run : SplashRegionRuns(
             reinterpret_cast<const uint32_t*>(image.constBits()), image.width(), image.height(),
             static_cast<size_t>(image.bytesPerLine() / 4), transparent.rgb() & 0xFFFFFF))
        shape += QRect(run.x, run.y, run.width, 1);
    // Pixels outside the mask are neither drawn nor clickable.
    setMask(shape);
    return true;
}

void CSplashScreenEx::Show() {
    // With no picture the window is never shown. A timeout of 0 then closes it at once, which also
    // deletes it.
    if (m_Bitmap.isNull()) {
        // Nothing to see or click: just keep the time, if there is one.
        if (m_Timeout > 0)
            m_Timer.start(m_Timeout, this);
        else
            close();
        return;
    }
    const bool fade = m_Flags & kSplashFadeIn;
    // Opacity is set to 0 before show() so the first frame is not drawn at full strength.
    if (fade) setWindowOpacity(0.0);
    show();
    if (fade) {
        // The animation is a child of the splash and deletes itself when it stops.
        auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
        animation->setDuration(kSplashFadeInMilliseconds);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The timer starts at show, so the fade-in counts toward the timeout.
    if (m_Timeout > 0) m_Timer.start(m_Timeout, this);
}

void CSplashScreenEx::Hide() {
    // A second call, for example a click during the fade-out, returns here instead of starting
    // another animation.
    if (m_Hiding) return;
    m_Hiding = true;
    m_Timer.stop();
    // An invisible window, such as one without a picture, has nothing to fade, so it closes
    // straight away.
    if (!(m_Flags & kSplashFadeOut) || !isVisible()) {
        close();
        return;
    }
    auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setDuration(kSplashFadeOutMilliseconds);
    // The fade-out starts from the current opacity, not from 1.
    animation->setStartValue(windowOpacity());
    animation->setEndValue(0.0);
    // Closing, and with it deletion, waits until the fade has finished.
    connect(animation, &QAbstractAnimation::finished, this, &QWidget::close);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CSplashScreenEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // WA_OpaquePaintEvent lets the pixmap cover the widget without the background being cleared
    // first.
    painter.drawPixmap(0, 0, m_Bitmap);
}

void CSplashScreenEx::timerEvent(QTimerEvent* event) {
    // Only the splash's own timer hides it; other timers go to the base class.
    if (event->timerId() == m_Timer.timerId())
        Hide();
    else
        QWidget::timerEvent(event);
}

void CSplashScreenEx::mousePressEvent(QMouseEvent* event) {
    // Without the close-on-input flag, clicks and keys get the default handling.
    if (!(m_Flags & kSplashCloseOnInput)) return QWidget::mousePressEvent(event);
    event->accept();
    Hide();
}

void CSplashScreenEx::keyPressEvent(QKeyEvent* event) {
    if (!(m_Flags & kSplashCloseOnInput)) return QWidget::keyPressEvent(event);
    event->accept();
    Hide();
}
