#pragma once

#include <QStatusBar>

class QLabel;

// The main window's status bar: the message pane ("Ready", or the prompt of
// the command under the pointer) and the Caps Lock, Num Lock and Scroll Lock
// indicators, greyed while their lock is off.
class CMyStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit CMyStatusBar(QWidget* parent = nullptr);
    ~CMyStatusBar() override;

    // Reads the keyboard's lock lights again.
    void UpdateIndicators();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* m_Caps;
    QLabel* m_Num;
    QLabel* m_Scroll;
};
