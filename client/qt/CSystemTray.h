#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;

// The client's icon in the notification area, for as long as the main
// window exists. Its menu offers "Restore" (the default, also what a double
// click does) and "Exit"; both are posted to the main window as commands.
// When the desktop's panel restarts the icon is added again.
class CSystemTray : public QObject {
    Q_OBJECT
  public:
    // Commands go to `target` (the main window) as posted command messages.
    CSystemTray(QObject* target, const QString& tip, const QIcon& icon, QObject* parent = nullptr);
    ~CSystemTray() override;

    // The icon is in a notification area now (there is one, and it was added).
    bool IsInTray() const;

    // The posted message that carries a command, and how to read one.
    static constexpr uint32_t kCommandMessage = 0x0111;  // WM_COMMAND

  private:
    void PostCommand(uint32_t commandId);
    void OnActivated(int reason);

    QPointer<QObject> m_Target;
    QSystemTrayIcon* m_Icon;
    QMenu* m_Menu;
};
