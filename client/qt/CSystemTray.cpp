/*
 * Wraps a QSystemTrayIcon and its menu. Menu choices and a double click become command messages
 * posted to the target object rather than direct calls. The target is held in a QPointer, which
 * reads as null once the target is destroyed.
 */
#include "client/qt/CSystemTray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "client/frame/PageCommands.h"
#include "platform/qt/WindowMessage.h"

CSystemTray::CSystemTray(QObject* target, const QString& tip, const QIcon& icon, QObject* parent)
    : QObject(parent),
      m_Target(target),
      m_Icon(new QSystemTrayIcon(icon, this)),
      m_Menu(new QMenu) {
    QAction* restore = m_Menu->addAction(QStringLiteral("Restore"));
    QAction* exit = m_Menu->addAction(QStringLiteral("Exit"));
    // As the default action, Restore is shown highlighted in the menu.
    m_Menu->setDefaultAction(restore);
    connect(restore, &QAction::triggered, this, [this] { PostCommand(kCommandRestore); });
    connect(exit, &QAction::triggered, this, [this] { PostCommand(kCommandExit); });
    m_Icon->setToolTip(tip);
    m_Icon->setContextMenu(m_Menu);
    connect(m_Icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    // The icon follows the notification area: Qt docks it again whenever a
    // (new) panel takes the area over.
    m_Icon->show();
}

CSystemTray::~CSystemTray() {
    m_Icon->hide();
    delete m_Menu;
}

bool CSystemTray::IsInTray() const {
    // Being visible is not enough; the icon also needs a notification area to be in.
    return m_Icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void CSystemTray::PostCommand(uint32_t commandId) {
    // The command id travels as the message's parameter, with kCommandMessage as the message type.
    platform::PostWindowMessage(m_Target.data(), kCommandMessage, commandId);
}

void CSystemTray::OnActivated(int reason) {
    // Single clicks and other activation reasons do nothing.
    if (reason == QSystemTrayIcon::DoubleClick) PostCommand(kCommandRestore);
}
