#pragma once

#include <QColor>
#include <QMdiArea>
#include <QPixmap>
#include <QString>

#include "client/frame/WorkspaceLook.h"

// The main window's client area behind the pages: the background colour,
// the logo (tiled, centred or stretched) and the credit line in the
// bottom-right corner, repainted whole when the size changes.
class CWorkspace : public QMdiArea {
    Q_OBJECT
  public:
    CWorkspace(uint32_t backgroundRgb, const QString& logoFile, QString creditLine,
               QWidget* parent = nullptr);

    void SetLogoMode(LogoMode mode);
    LogoMode Mode() const { return m_Mode; }
    QColor Background() const { return m_Background; }
    bool HasLogo() const { return !m_Logo.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QColor m_Background;
    QPixmap m_Logo;
    QString m_Credit;
    LogoMode m_Mode = LogoMode::Centre;
};
