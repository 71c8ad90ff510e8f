/*
 * Checks the splash window. SetBitmap shapes the window to the pixels not matching the given
 * colour and reports whether the picture loaded. The window closes on a key press or after its
 * time, and then deletes itself. QPointer becomes null on deletion, which is how the tests see the
 * window go.
 */
#include "client/qt/CSplashScreenEx.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include "ClientQtTest.h"
#include "client/frame/SplashRegion.h"

namespace {

QString SplashFile() {
    return QString::fromStdString(client_qt_test::ClientFolder() + "Gui/Images/Splash.bmp");
}

TEST(CSplashScreenExTest, TheWindowHasTheShapeOfTheNonWhitePixels) {
    // Never shown here, so the test deletes the window itself.
    auto* splash = new CSplashScreenEx(nullptr, 0, kStartupSplashFlags);
    ASSERT_TRUE(splash->SetBitmap(SplashFile(), Qt::white));
    const QSize size = splash->size();
    EXPECT_EQ(size, QSize(480, 280));
    const QRegion shape = splash->mask();
    // Both white corners fall outside the mask, while the centre lies inside it.
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));  // the white corner is cut away
    EXPECT_FALSE(shape.contains(QPoint(size.width() - 1, size.height() - 1)));
    EXPECT_TRUE(shape.contains(QPoint(size.width() / 2, size.height() / 2)));
    delete splash;
}

TEST(CSplashScreenExTest, AKeyPressClosesItAndItDeletesItself) {
    QPointer<CSplashScreenEx> splash = new CSplashScreenEx(nullptr, 0, kStartupSplashFlags);
    ASSERT_TRUE(splash->SetBitmap(SplashFile(), Qt::white));
    splash->Show();
    EXPECT_TRUE(splash->isVisible());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(splash, &key);
    EXPECT_TRUE(client_qt_test::RunUntil([&] { return splash.isNull(); }));
}

// Here the load fails, and Show leaves the window hidden, yet the time of 10 still closes and
// deletes it.
TEST(CSplashScreenExTest, ItClosesAfterItsTimeEvenWithoutAPicture) {
    QPointer<CSplashScreenEx> splash = new CSplashScreenEx(nullptr, 10, kStartupSplashFlags);
    EXPECT_FALSE(splash->SetBitmap(QStringLiteral("/nonexistent/Splash.bmp"), Qt::white));
    splash->Show();
    EXPECT_FALSE(splash->isVisible());
    EXPECT_TRUE(client_qt_test::RunUntil([&] { return splash.isNull(); }));
}

}  // namespace
