#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <cstdint>

class QPropertyAnimation;

// The start-up picture: a topmost window of the picture's size, shaped to
// the picture's pixels that differ from the transparent colour, that fades
// in, stays for its time (0: until a click or key) and fades out. With the
// close-on-input option a mouse click or key press closes it at once. It
// deletes itself once closed, so start-up can forget it.
class CSplashScreenEx : public QWidget {
    Q_OBJECT
  public:
    // Option flags as in SplashRegion.h; timeout in milliseconds.
    CSplashScreenEx(QWidget* parent, int timeoutMilliseconds, uint32_t flags);

    // Loads the picture; without it the window stays empty and invisible
    // (it still closes after its time).
    bool SetBitmap(const QString& file, QColor transparent);
    void Show();

    // Starts hiding (fading out when asked to) and then closes.
    void Hide();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int m_Timeout;
    uint32_t m_Flags;
    QPixmap m_Bitmap;
    QBasicTimer m_Timer;
    bool m_Hiding = false;
};
