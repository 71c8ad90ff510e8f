/*
 * Paints the MDI area's viewport itself: a background colour, an optional logo in the chosen mode,
 * and a credit line anchored at the bottom-right. Changing the mode or resizing repaints the whole
 * viewport, because the logo and text positions depend on its size.
 */
#include "client/qt/CWorkspace.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

// backgroundRgb is packed as 0xRRGGBB; for example 0x336699 gives red 0x33, green 0x66 and blue
// 0x99. A logo file that fails to load leaves m_Logo null, and only the colour is drawn.
CWorkspace::CWorkspace(uint32_t backgroundRgb, const QString& logoFile, QString creditLine,
                       QWidget* parent)
    : QMdiArea(parent),
      m_Background(QColor::fromRgb(backgroundRgb >> 16 & 0xFF, backgroundRgb >> 8 & 0xFF,
                                   backgroundRgb & 0xFF)),
      m_Logo(logoFile),
      m_Credit(std::move(creditLine)) {
    setBackground(m_Background);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CWorkspace::SetLogoMode(LogoMode mode) {
    m_Mode = mode;
    viewport()->update();
}

void CWorkspace::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    // The background fill is skipped only when a logo tiles over the whole area.
    if (m_Logo.isNull() || m_Mode != LogoMode::Tile) painter.fillRect(area, m_Background);
    if (!m_Logo.isNull()) {
        switch (m_Mode) {
            case LogoMode::Tile:
                painter.drawTiledPixmap(area, m_Logo);
                break;
            case LogoMode::Centre:
                // Centres the logo: an 800-wide area with a 200-wide logo puts x at 300. A logo
                // larger than the area gets a negative offset and is cropped equally on both
                // sides.
                painter.drawPixmap((area.width() - m_Logo.width()) / 2,
                                   (area.height() - m_Logo.height()) / 2, m_Logo);
                break;
            case LogoMode::Stretch:
                painter.drawPixmap(area, m_Logo);
                break;
        }
    }
    // The credit line: right edge half an average character in from the
    // right, bottom a fifth of the character height up from the bottom.
    QFont font(QString::fromLatin1(kCreditFont));
    font.setPixelSize(kCreditFontPixels);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    painter.setPen(
        QColor::fromRgb(kLogoColour >> 16 & 0xFF, kLogoColour >> 8 & 0xFF, kLogoColour & 0xFF));
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(m_Credit);
    // With an average character width of 8 and a height of 15, the text's right edge sits 4 px in
    // and its bottom 3 px up.
    const int right = area.right() - metrics.averageCharWidth() / 2;
    const int bottom = area.bottom() - metrics.height() / 5;
    painter.drawText(QRect(right - width, bottom - metrics.height(), width, metrics.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, m_Credit);
}

// A plain resize would repaint only the newly exposed strips, which would leave a centred logo and
// the credit line in their old places.
void CWorkspace::resizeEvent(QResizeEvent* event) {
    QMdiArea::resizeEvent(event);
    viewport()->update();
}
