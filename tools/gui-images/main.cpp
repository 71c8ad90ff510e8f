// gui-images: draws the client's pictures and icons into a Gui folder.
//
//   gui-images client/Gui [PREVIEW.png]
//
// Images/Splash.bmp         the start-up picture; white around it is cut away
// Images/BackGroundLogo.bmp the logo behind the pages (on white)
// Toolbar/Toolbar_Enabled.bmp, Toolbar_Hot.bmp
//                           six 48 x 48 buttons side by side (home, search,
//                           transfers, shared files, preferences, help) on
//                           magenta, the strips' transparent colour
// TabIcons/*.ico            the same six pictures at 16 x 16
// ApplicationIcon/application.ico
//
// Everything is drawn here from shapes, so the pictures are ours and match.

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The colours used for glyph strokes, fills and accents across the toolbar, tab icons, splash and
// logo.
const QColor kBlue(33, 93, 198);  // the logo colour of the credit line
const QColor kDeep(20, 52, 120);
const QColor kHotAccent(255, 153, 0);
// The strips' transparent colour. A glyph pixel must never come out as exactly this value.
const QColor kMask(255, 0, 255);

enum class Glyph { Home, Search, Transfers, Shared, Preferences, Help };
// This order is the left-to-right order of the buttons in a strip and must match kTabIconFiles
// index by index.
const Glyph kGlyphs[] = {Glyph::Home,   Glyph::Search,      Glyph::Transfers,
                         Glyph::Shared, Glyph::Preferences, Glyph::Help};
const char* const kTabIconFiles[] = {"home.ico",   "search.ico",     "transfers.ico",
                                     "shared.ico", "preference.ico", "help.ico"};

// Draws a glyph into the unit square (0..1), scaled by the painter.
void DrawGlyph(QPainter& p, Glyph glyph, const QColor& colour, const QColor& accent) {
    // Everything below is in unit coordinates. At 48 px the drawable square is 48 − 2 × 3.84 =
    // 40.32 px, so w is about 3.6 px; at 16 px there is no margin and w is 1.44 px.
    const double w = 0.09;  // line width in unit coordinates
    QPen pen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::Home: {
            QPainterPath roof;
            roof.moveTo(0.12, 0.50);
            roof.lineTo(0.50, 0.16);
            roof.lineTo(0.88, 0.50);
            p.drawPath(roof);
            // The body is filled and still outlined with the stroke pen. The door then goes on in
            // the accent colour with no pen.
            p.setBrush(colour);
            p.drawRect(QRectF(0.24, 0.48, 0.52, 0.38));
            p.setBrush(accent);
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(0.43, 0.62, 0.14, 0.24));
            break;
        }
        case Glyph::Search:
            p.drawEllipse(QRectF(0.14, 0.14, 0.48, 0.48));
            // The handle gets its own thicker pen in the accent colour.
            p.setPen(QPen(accent, 0.14, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0.60, 0.60), QPointF(0.84, 0.84));
            break;
        case Glyph::Transfers: {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            QPainterPath down;
            down.addRect(QRectF(0.20, 0.14, 0.16, 0.40));
            down.moveTo(0.08, 0.50);
            down.lineTo(0.48, 0.50);
            down.lineTo(0.28, 0.82);
            down.closeSubpath();
            // simplified() merges the shaft rectangle and the head triangle. Under the default
            // odd-even fill rule, their overlapping strip would otherwise be left unfilled.
            p.drawPath(down.simplified());
            p.setBrush(accent);
            QPainterPath up;
            up.addRect(QRectF(0.64, 0.46, 0.16, 0.40));
            up.moveTo(0.52, 0.50);
            up.lineTo(0.92, 0.50);
            up.lineTo(0.72, 0.18);
            up.closeSubpath();
            p.drawPath(up.simplified());
            break;
        }
        case Glyph::Shared: {
            p.setBrush(colour);
            QPainterPath folder;
            folder.moveTo(0.12, 0.28);
            folder.lineTo(0.40, 0.28);
            folder.lineTo(0.48, 0.36);
            folder.lineTo(0.88, 0.36);
            folder.lineTo(0.88, 0.80);
            folder.lineTo(0.12, 0.80);
            folder.closeSubpath();
            p.drawPath(folder);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            // Three accent dots joined by thin lines sit on the filled folder.
            p.drawEllipse(QPointF(0.50, 0.58), 0.06, 0.06);
            p.drawEllipse(QPointF(0.68, 0.50), 0.05, 0.05);
            p.drawEllipse(QPointF(0.68, 0.68), 0.05, 0.05);
            p.setPen(QPen(accent, 0.04));
            p.drawLine(QPointF(0.50, 0.58), QPointF(0.68, 0.50));
            p.drawLine(QPointF(0.50, 0.58), QPointF(0.68, 0.68));
            break;
        }
        case Glyph::Preferences: {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            QPainterPath gear;
            const int teeth = 8;
            // There are 2 × 8 steps of π/8 each: even steps sit at radius 0.40 (a tooth) and odd
            // steps at 0.30 (a gap). Each step spans 0.9 of its slot, so short sloped flanks join
            // them; step 0 runs from about −0.177 to +0.177 rad.
            for (int i = 0; i < teeth * 2; ++i) {
                const double a = M_PI * i / teeth;
                const double r = (i % 2 == 0) ? 0.40 : 0.30;
                const double a0 = a - M_PI / (teeth * 2) * 0.9, a1 = a + M_PI / (teeth * 2) * 0.9;
                const QPointF p0(0.5 + r * std::cos(a0), 0.5 + r * std::sin(a0));
                const QPointF p1(0.5 + r * std::cos(a1), 0.5 + r * std::sin(a1));
                if (i == 0)
                    gear.moveTo(p0);
                else
                    gear.lineTo(p0);
                gear.lineTo(p1);
            }
            gear.closeSubpath();
            QPainterPath hole;
            hole.addEllipse(QPointF(0.5, 0.5), 0.12, 0.12);
            // The hole is cut out of the gear, and an accent dot is drawn in its centre.
            p.drawPath(gear.subtracted(hole));
            p.setBrush(accent);
            p.drawEllipse(QPointF(0.5, 0.5), 0.06, 0.06);
            break;
        }
        case Glyph::Help: {
            p.setBrush(colour);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(0.10, 0.10, 0.80, 0.80));
            // The question mark is a white stroke over the filled circle, with an accent dot below
            // it.
            p.setPen(QPen(Qt::white, 0.10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath mark;
            mark.moveTo(0.37, 0.38);
            mark.cubicTo(0.37, 0.22, 0.63, 0.22, 0.63, 0.38);
            mark.cubicTo(0.63, 0.50, 0.50, 0.48, 0.50, 0.60);
            p.drawPath(mark);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QPointF(0.50, 0.74), 0.065, 0.065);
            break;
        }
    }
}

// The glyph in a square image on `background`.
QImage GlyphImage(Glyph glyph, int size, const QColor& background, const QColor& colour,
                  const QColor& accent, bool antialias) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    // Only sizes of 32 px and up get a margin: 48 gives 3.84 px on each side, while 16 gives 0 so
    // the glyph fills the icon.
    const double margin = size >= 32 ? size * 0.08 : 0.0;
    p.translate(margin, margin);
    // After the translate and scale, the unit square maps onto the area inside the margins.
    p.scale(size - 2 * margin, size - 2 * margin);
    DrawGlyph(p, glyph, colour, accent);
    return image;
}

// The strip: glyphs on the mask colour, without smoothing so no edge pixel
// is a blend with magenta.
QImage ToolbarStrip(int size, const QColor& colour, const QColor& accent) {
    // The strip is six squares wide, 288 × 48 at size 48. It needs no alpha because magenta marks
    // the transparent pixels.
    QImage strip(size * 6, size, QImage::Format_RGB32);
    strip.fill(kMask);
    QPainter p(&strip);
    for (int i = 0; i < 6; ++i)
        p.drawImage(i * size, 0, GlyphImage(kGlyphs[i], size, kMask, colour, accent, false));
    return strip;
}

// The product's mark: a ring of linked nodes.
void DrawMark(QPainter& p, const QPointF& centre, double radius, const QColor& colour) {
    const int nodes = 6;
    QPointF points[nodes];
    for (int i = 0; i < nodes; ++i) {
        // Subtracting π/2 puts node 0 straight above the centre; the others follow every 60°.
        const double a = 2 * M_PI * i / nodes - M_PI / 2;
        points[i] = centre + QPointF(radius * std::cos(a), radius * std::sin(a));
    }
    // The line width follows the radius: 6.2 px for the splash's radius of 62.
    p.setPen(QPen(colour, radius * 0.10, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < nodes; ++i) {
        p.drawLine(points[i], points[(i + 1) % nodes]);
        p.drawLine(points[i], centre);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const QPointF& point : points) p.drawEllipse(point, radius * 0.2, radius * 0.2);
    p.setBrush(kHotAccent);
    p.drawEllipse(centre, radius * 0.26, radius * 0.26);
}

QImage Splash() {
    const int width = 480, height = 280;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The outline is drawn without smoothing: every pixel is either white
    // (cut away) or the card's own colour.
    QPainterPath card;
    // The card is inset 8 px on every side with 28 px corner radii. Pixels outside it stay white.
    card.addRoundedRect(QRectF(8, 8, width - 16, height - 16), 28, 28);
    // The gradient in a few dozen bands, so the picture fits 256 colours.
    const QColor top(45, 110, 215);
    // t runs from 0 to 1 inclusive, so the first band is the top colour and the last is kDeep.
    // Each band covers 280 / 40 = 7 px.
    const int bands = 40;
    for (int band = 0; band < bands; ++band) {
        const double t = double(band) / (bands - 1);
        const QColor colour(top.red() + t * (kDeep.red() - top.red()),
                            top.green() + t * (kDeep.green() - top.green()),
                            top.blue() + t * (kDeep.blue() - top.blue()));
        const double y0 = double(height) * band / bands, y1 = double(height) * (band + 1) / bands;
        p.fillPath(card.intersected([&] {
            QPainterPath strip;
            // Each strip is one pixel taller than its band, so rounding cannot leave a white row
            // between neighbouring bands.
            strip.addRect(QRectF(0, y0, width, y1 - y0 + 1));
            return strip;
        }()),
                   colour);
    }
    // Smoothing is turned on only after the card is filled. Everything later is clipped to the
    // card, so its blended edges land on card colours.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipPath(card);
    DrawMark(p, QPointF(118, 140), 62, QColor(235, 242, 255));
    QFont title("DejaVu Sans", 40, QFont::Bold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(205, 80, 260, 60), Qt::AlignLeft | Qt::AlignVCenter, "Korvana");
    QFont line("DejaVu Sans", 12);
    p.setFont(line);
    p.setPen(QColor(210, 225, 250));
    p.drawText(QRectF(208, 142, 260, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "Gnutella and Gnutella2");
    p.drawText(QRectF(208, 166, 260, 24), Qt::AlignLeft | Qt::AlignVCenter, "file sharing");
    return image;
}

QImage BackgroundLogo() {
    const int size = 200;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The mark is raised 12 px to leave room for the name below it.
    DrawMark(p, QPointF(size / 2.0, size / 2.0 - 12), 58, QColor(214, 226, 246));
    QFont title("DejaVu Sans", 16, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(190, 205, 232));
    p.drawText(QRectF(0, size - 48, size, 32), Qt::AlignCenter, "Korvana");
    return image;
}

QImage ApplicationIcon() {
    const int size = 48;
    QImage image(size, size, QImage::Format_ARGB32);
    // The transparent fill leaves the rounded corners see-through in the ICO.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 10, 10);
    DrawMark(p, QPointF(size / 2.0, size / 2.0), 15, Qt::white);
    return image;
}

// 256 colours keep the two big pictures small: the most frequent colours,
// white always among them, and every pixel the nearest of them.
QImage Paletted(const QImage& image) {
    // Counts how many pixels use each distinct colour.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    std::vector<std::pair<int, QRgb>> byCount;
    for (const auto& [colour, count] : counts) byCount.push_back({count, colour});
    // Sorting the reversed range gives descending count; ties fall to the higher colour value.
    std::sort(byCount.rbegin(), byCount.rend());
    // White goes first whatever its count. It is skipped when met again in the list, so it is
    // never listed twice, and the table stops at 256 entries.
    QList<QRgb> table{qRgb(255, 255, 255)};
    for (const auto& [count, colour] : byCount)
        if (table.size() < 256 && colour != table.front()) table.push_back(colour);
    return image.convertToFormat(QImage::Format_Indexed8, table);
}

bool Save(const QImage& image, const QString& path, const char* format) {
    // The folder is created first. A failed mkpath shows up as a failed save.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, format)) {
        std::fprintf(stderr, "gui-images: cannot write %s\n", qPrintable(path));
        return false;
    }
    // Each written path goes to stdout; failures go to stderr.
    std::printf("%s\n", qPrintable(path));
    return true;
}

// One picture of everything in a Gui folder, for looking at it.
bool Preview(const QString& gui, const QString& file) {
    // Preview reads back the files a previous run wrote into the same folder.
    const QImage splash(gui + "/Images/Splash.bmp"), logo(gui + "/Images/BackGroundLogo.bmp"),
        enabled(gui + "/Toolbar/Toolbar_Enabled.bmp"), hot(gui + "/Toolbar/Toolbar_Hot.bmp"),
        icon(gui + "/ApplicationIcon/application.ico");
    QImage sheet(900, 700, QImage::Format_RGB32);
    sheet.fill(QColor(200, 200, 200));
    QPainter p(&sheet);
    p.drawImage(10, 10, splash);
    p.drawImage(520, 10, logo);
    // The strips are doubled to 576 × 96 so the buttons are easy to see.
    p.drawImage(10, 320, enabled.scaled(enabled.size() * 2));
    p.drawImage(10, 420, hot.scaled(hot.size() * 2));
    for (int i = 0; i < 6; ++i)
        p.drawImage(10 + i * 72, 520, QImage(gui + "/TabIcons/" + kTabIconFiles[i]).scaled(64, 64));
    p.drawImage(450, 520, icon.scaled(96, 96));
    p.drawImage(560, 540, icon);
    return sheet.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QGuiApplication is constructed, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exits 2 for wrong usage and 1 for any failed write or preview.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: gui-images GUI-FOLDER [PREVIEW.png]\n");
        return 2;
    }
    const QString gui = QString::fromLocal8Bit(argv[1]);
    if (argc == 3) return Preview(gui, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    // The strips are saved as 24-bit colour with no alpha channel, since magenta marks their
    // transparency.
    const auto trueColour = [](const QImage& image) {
        return image.convertToFormat(QImage::Format_RGB888);
    };
    // The results are combined with &=, so every file is still attempted after a failure.
    bool ok = Save(Paletted(Splash()), gui + "/Images/Splash.bmp", "BMP");
    ok &= Save(Paletted(BackgroundLogo()), gui + "/Images/BackGroundLogo.bmp", "BMP");
    ok &= Save(trueColour(ToolbarStrip(48, kBlue, kDeep)), gui + "/Toolbar/Toolbar_Enabled.bmp",
               "BMP");
    ok &= Save(trueColour(ToolbarStrip(48, QColor(45, 120, 240), kHotAccent)),
               gui + "/Toolbar/Toolbar_Hot.bmp", "BMP");
    for (int i = 0; i < 6; ++i)
        ok &= Save(GlyphImage(kGlyphs[i], 16, Qt::transparent, kBlue, kHotAccent, true),
                   gui + "/TabIcons/" + kTabIconFiles[i], "ICO");
    ok &= Save(ApplicationIcon(), gui + "/ApplicationIcon/application.ico", "ICO");
    return ok ? 0 : 1;
}
