/*
 * Puts three lock-key indicators on the right of the status bar and keeps the message pane from
 * going blank. An application-wide event filter, installed in the constructor and removed in the
 * destructor, reads the keyboard lights again on lock-key releases and on application activation,
 * since a lock may have changed while another program had focus.
 */
#include "client/qt/CMyStatusBar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>

#include "client/frame/PageCommands.h"
#include "client/qt/X11Desktop.h"

namespace {

QLabel* Indicator(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setAlignment(Qt::AlignCenter);
    // The minimum width is the width of the widest text, SCRL, plus 12 pixels, so the three
    // indicators come out the same width.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

}  // namespace

CMyStatusBar::CMyStatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_Caps(Indicator("CAP", this)),
      m_Num(Indicator("NUM", this)),
      m_Scroll(Indicator("SCRL", this)) {
    addPermanentWidget(m_Caps);
    addPermanentWidget(m_Num);
    addPermanentWidget(m_Scroll);
    // Between prompts the message pane says "Ready".
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& message) {
        // A cleared message arrives as an empty string. Showing the idle prompt fires
        // messageChanged again, this time with text, so the loop stops there.
        if (message.isEmpty()) showMessage(QString::fromLatin1(kIdlePrompt));
    });
    showMessage(QString::fromLatin1(kIdlePrompt));
    // The lights change with key presses; nothing needs polling.
    qApp->installEventFilter(this);
    // The lights are read once here so they are right before any key is pressed.
    UpdateIndicators();
}

CMyStatusBar::~CMyStatusBar() {
    qApp->removeEventFilter(this);
}

void CMyStatusBar::UpdateIndicators() {
    // Bit 1 is Caps Lock, 2 Num Lock and 4 Scroll Lock; a value of 5, for example, enables CAP and
    // SCRL and greys NUM.
    const unsigned lights = KeyboardLockLights();
    m_Caps->setEnabled(lights & 1);
    m_Num->setEnabled(lights & 2);
    m_Scroll->setEnabled(lights & 4);
}

bool CMyStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::ApplicationActivate) {
        const auto* key =
            event->type() == QEvent::KeyRelease ? static_cast<QKeyEvent*>(event) : nullptr;
        // Other key releases are ignored. An activation carries no key, so it always reads the
        // lights again.
        if (!key || key->key() == Qt::Key_CapsLock || key->key() == Qt::Key_NumLock ||
            key->key() == Qt::Key_ScrollLock)
            UpdateIndicators();
    }
    // The event is passed on and never consumed, so keys still reach their widgets.
    return QStatusBar::eventFilter(watched, event);
}
