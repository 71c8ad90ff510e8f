/*
 * Checks toolbar picture cutting and button wiring. CutStrip splits a strip image into square
 * pictures of the given size, making the first stored pixel's colour transparent. It returns an
 * empty list for a missing file. The toolbar builds six actions from the settings and emits
 * PageCommand with each action's page command.
 */
#include "client/qt/CMainToolBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QToolButton>

#include "ClientQtTest.h"
#include "client/app/IMainWindow.h"

namespace {

// Builds the path of a strip in the source tree's toolbar folder.
QString Strip(const char* file) {
    return QString::fromStdString(client_qt_test::ClientFolder() + "Gui/Toolbar/" + file);
}

TEST(CMainToolBarTest, StripsAreCutIntoPicturesWithTheFirstStoredPixelTransparent) {
    for (const char* file : {"Toolbar_Enabled.bmp", "Toolbar_Hot.bmp"}) {
        // Six pictures at 48 and nine at 32 both fit a strip 288 pixels wide (6 × 48 = 9 × 32 =
        // 288).
        const QList<QPixmap> pictures = CMainToolBar::CutStrip(Strip(file), 48);
        ASSERT_EQ(pictures.size(), 6) << file;
        for (const QPixmap& picture : pictures) {
            const QImage image = picture.toImage();
            EXPECT_EQ(image.size(), QSize(48, 48));
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << file;  // the background
            int opaque = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
            // More than an eighth of the pixels (288 of 2304) must be fully opaque, so the picture
            // is not all background.
            EXPECT_GT(opaque, 48 * 48 / 8) << file;  // the picture
        }
    }
    EXPECT_EQ(CMainToolBar::CutStrip(Strip("Toolbar_Enabled.bmp"), 32).size(), 9);
    EXPECT_TRUE(CMainToolBar::CutStrip(Strip("missing.bmp"), 48).isEmpty());
}

// A toolbar size of 32 gives buttons of 39 by 38. The search action takes both its tooltip and its
// status tip from SearchTooltip.
TEST(CMainToolBarTest, ButtonsCarryThePageCommandsTooltipsAndSize) {
    GuiSettings settings;
    settings.ToolbarSize = 32;
    settings.SearchTooltip = "Find files";
    CMainToolBar toolbar(settings, client_qt_test::ClientFolder());
    const QList<QAction*> actions = toolbar.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[1]->toolTip(), "Find files");
    EXPECT_EQ(actions[1]->statusTip(), "Find files");
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(actions[0]));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(39, 38));

    std::vector<uint32_t> commands;
    QObject::connect(&toolbar, &CMainToolBar::PageCommand,
                     [&](uint32_t id) { commands.push_back(id); });
    // Triggering each action in turn emits the commands in toolbar order.
    for (QAction* action : actions) action->trigger();
    EXPECT_EQ(commands, (std::vector<uint32_t>{kCommandHome, kCommandSearch, kCommandTransfers,
                                               kCommandShared, kCommandPreferences, kCommandHelp}));
}

}  // namespace
