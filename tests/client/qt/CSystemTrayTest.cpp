/*
 * Checks that the tray icon's menu and activations post window messages to the main window.
 * CommandTarget receives them as custom events and keeps the WParam of each kCommandMessage.
 * Posting is asynchronous, so the test waits for both commands.
 */
#include "client/qt/CSystemTray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <vector>

#include "ClientQtTest.h"
#include "client/frame/PageCommands.h"
#include "platform/qt/WindowMessage.h"

namespace {

// Stands in for the main window: records the commands posted to it.
class CommandTarget : public QObject {
  public:
    std::vector<uint32_t> commands;

  protected:
    // Ignores any event that is not a window message or carries another message.
    void customEvent(QEvent* event) override {
        if (auto* message = platform::WindowMessageEvent::From(event))
            if (message->Message() == CSystemTray::kCommandMessage)
                commands.push_back(static_cast<uint32_t>(message->WParam()));
    }
};

TEST(CSystemTrayTest, MenuAndDoubleClickPostTheirCommandsToTheMainWindow) {
    CommandTarget target;
    CSystemTray tray(&target, QStringLiteral("Korvana"), QIcon());
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "Korvana");
    QMenu* menu = icon->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Restore");
    EXPECT_EQ(menu->defaultAction(), items[0]);
    EXPECT_EQ(items[1]->text(), "Exit");

    // A double click posts Restore, a single click posts nothing, and the Exit item posts Exit, so
    // exactly two commands arrive in that order.
    Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);  // a single click does nothing
    items[1]->trigger();
    EXPECT_TRUE(client_qt_test::RunUntil([&] { return target.commands.size() == 2; }));
    EXPECT_EQ(target.commands, (std::vector<uint32_t>{kCommandRestore, kCommandExit}));
}

}  // namespace
