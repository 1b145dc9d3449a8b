/*
 * Draws the demo's pictures in code and saves them as PNG files, so no image files have to be
 * supplied. Small functions each paint one picture or a family of them on a transparent canvas,
 * with shared helpers for bars, round buttons and ticks. A table maps file names to these
 * functions. names(), draw() and writeAll() all work from that table, so a picture added there is
 * listed, drawn and written without further changes.
 */
#include "tools/DemoPictures.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>
#include <map>

namespace {
const QColor kNavyTop(0x10, 0x1e, 0x33);
const QColor kNavyBottom(0x1b, 0x2f, 0x4d);
const QColor kBlue(0x34, 0x98, 0xdb);
const QColor kBlueDark(0x1f, 0x5f, 0x8b);
const QColor kCyan(0x00, 0xbc, 0xd4);
const QColor kGreen(0x2e, 0xcc, 0x71);
const QColor kRed(0xe7, 0x4c, 0x3c);
const QColor kGrey(0x5d, 0x6d, 0x7e);
const QColor kLight(0xec, 0xf0, 0xf1);

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A QImage of a given size starts with undefined pixels, so it has to be cleared before
    // painting; what a picture leaves unpainted stays transparent.
    image.fill(Qt::transparent);
    return image;
}

// Turns antialiasing on for each picture, since a new QPainter starts without it. The image must
// outlive the painter, which keeps only a pointer to it.
struct Painter : QPainter {
    explicit Painter(QImage* image) : QPainter(image) { setRenderHint(QPainter::Antialiasing); }
};

QPen roundPen(const QColor& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QImage background()
{
    QImage image = canvas(1024, 600);
    Painter p(&image);
    QLinearGradient g(0, 0, 0, 600);
    g.setColorAt(0, kNavyTop);
    g.setColorAt(1, kNavyBottom);
    p.fillRect(image.rect(), g);
    // White at alpha 18 of 255, about 7 percent, so the grid only just shows on the navy.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // Starting at 32 keeps lines off the left and top edges. Across, they run from 32 to 992;
    // down, from 32 to 576.
    for (int x = 32; x < 1024; x += 32)
        p.drawLine(x, 0, x, 600);
    for (int y = 32; y < 600; y += 32)
        p.drawLine(0, y, 1024, y);
    return image;
}

QImage title()
{
    QImage image = canvas(1024, 60);
    Painter p(&image);
    QLinearGradient g(0, 0, 1024, 0);
    g.setColorAt(0, kBlueDark);
    g.setColorAt(1, kBlue);
    p.fillRect(image.rect(), g);
    // The cyan strip covers the lowest 4 of the 60 rows, painted over the gradient.
    p.fillRect(QRect(0, 56, 1024, 4), kCyan);
    return image;
}

QImage line()
{
    QImage image = canvas(1024, 6);
    Painter p(&image);
    QLinearGradient g(0, 0, 1024, 0);
    // The ends use the same cyan as kCyan with alpha 0, so the line fades out without shifting in
    // colour. The fade takes 15 percent of the width, about 154 pixels, on either side.
    g.setColorAt(0, QColor(0, 188, 212, 0));
    g.setColorAt(0.15, kCyan);
    g.setColorAt(0.85, kCyan);
    g.setColorAt(1, QColor(0, 188, 212, 0));
    p.fillRect(image.rect(), g);
    return image;
}

QImage roundedBar(int w, int h, const QColor& top, const QColor& bottom, const QColor& border)
{
    QImage image = canvas(w, h);
    Painter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(border, 2));
    // A quarter of the shorter side: 120 x 60 gets a radius of 15, 400 x 24 one of 6, so thin bars
    // are not rounded away.
    const qreal r = qMin(w, h) / 4.0;
    // The pen is centred on the outline, so insetting by 1 keeps the whole 2-pixel border inside
    // the image.
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), r, r);
    return image;
}

QImage knob()
{
    // The painter inside roundedBar has ended when it returns, which matters because an image
    // takes only one active painter at a time.
    QImage image = roundedBar(40, 60, kLight, QColor(0xbd, 0xc3, 0xc7), kGrey);
    Painter p(&image);
    p.setPen(QPen(kGrey, 2));
    // Three grips, 6 apart and centred on x = 20, the middle of the 40-pixel width.
    for (int x : {14, 20, 26})
        p.drawLine(x, 18, x, 42);
    return image;
}

QImage lamp(bool on)
{
    QImage image = canvas(80, 80);
    Painter p(&image);
    // The gradient's centre lies up and left of the lamp's own centre (40, 40), which gives the
    // look of a highlight on a dome.
    QRadialGradient g(QPointF(34, 32), 38);
    g.setColorAt(0, on ? QColor(0xa9, 0xf5, 0xc6) : QColor(0x95, 0xa5, 0xa6));
    g.setColorAt(1, on ? QColor(0x1e, 0x84, 0x49) : QColor(0x2c, 0x3e, 0x50));
    p.setBrush(g);
    p.setPen(QPen(kLight, 3));
    p.drawEllipse(QRectF(6, 6, 68, 68));
    return image;
}

// A round icon button with a white glyph drawn by `glyph` in 70 x 70.
QImage iconButton(const std::function<void(QPainter&)>& glyph)
{
    QImage image = canvas(70, 70);
    Painter p(&image);
    QLinearGradient g(0, 0, 0, 70);
    g.setColorAt(0, kBlue);
    g.setColorAt(1, kBlueDark);
    p.setBrush(g);
    p.setPen(QPen(kLight, 2));
    p.drawEllipse(QRectF(3, 3, 64, 64));
    // White pen and no brush are set before the glyph runs, so shapes drawn by it are outlines by
    // default. A glyph may change the pen or the transform freely, since nothing is painted after
    // it.
    p.setPen(roundPen(Qt::white, 5));
    p.setBrush(Qt::NoBrush);
    glyph(p);
    return image;
}

QImage arrow(int degrees)
{
    return iconButton([degrees](QPainter& p) {
        // The origin is moved to the button's centre first, so the turn is about the centre and
        // not the corner. The arrow is drawn pointing up and rotate() turns clockwise, so 90 gives
        // right, 180 down and 270 left.
        p.translate(35, 35);
        p.rotate(degrees);
        p.drawLine(QPointF(0, 16), QPointF(0, -16));
        p.drawPolyline(QPolygonF({QPointF(-12, -4), QPointF(0, -16), QPointF(12, -4)}));
    });
}

QImage magnifier(bool plus)
{
    return iconButton([plus](QPainter& p) {
        p.drawEllipse(QRectF(17, 17, 28, 28));
        // The lens has its centre at (31, 31) and radius 14, so (41, 41) is just on its rim and
        // the handle joins without a gap.
        p.drawLine(QPointF(41, 41), QPointF(52, 52));
        p.setPen(roundPen(Qt::white, 4));
        p.drawLine(QPointF(24, 31), QPointF(38, 31));
        if (plus)
            p.drawLine(QPointF(31, 24), QPointF(31, 38));
    });
}

QImage origin()
{
    return iconButton([](QPainter& p) {
        p.drawEllipse(QRectF(21, 21, 28, 28));
        p.setPen(roundPen(Qt::white, 4));
        // Each of the four marks crosses the circle, whose rim is 14 from the centre (35, 35):
        // this one runs from y = 12 to 26 across the rim at 21. The middle stays open.
        p.drawLine(QPointF(35, 12), QPointF(35, 26));
        p.drawLine(QPointF(35, 44), QPointF(35, 58));
        p.drawLine(QPointF(12, 35), QPointF(26, 35));
        p.drawLine(QPointF(44, 35), QPointF(58, 35));
    });
}

// The points are fractions of the size `s`; with 32 the tick goes from about (7, 17) down to (13,
// 23) and up to (25, 9). It leaves the painter's pen changed.
void tick(QPainter& p, qreal s, const QColor& c, qreal width)
{
    p.setPen(roundPen(c, width));
    p.drawPolyline(QPolygonF({QPointF(0.22 * s, 0.52 * s), QPointF(0.42 * s, 0.72 * s), QPointF(0.78 * s, 0.28 * s)}));
}

QImage checkBox(bool checked)
{
    QImage image = canvas(32, 32);
    Painter p(&image);
    p.setBrush(checked ? kBlue : Qt::white);
    p.setPen(QPen(checked ? kBlueDark : kGrey, 2));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    if (checked)
        tick(p, 32, Qt::white, 3.5);
    return image;
}

QImage check()
{
    QImage image = canvas(32, 32);
    Painter p(&image);
    p.setBrush(kGreen);
    p.setPen(QPen(QColor(0x1e, 0x84, 0x49), 2));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    tick(p, 32, Qt::white, 3.5);
    return image;
}

QImage chevron(bool right)
{
    QImage image = canvas(60, 60);
    Painter p(&image);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 52, 52), 10, 10);
    p.setPen(roundPen(Qt::white, 6));
    // The two directions mirror each other about x = 30: 38 becomes 22 and 24 becomes 36.
    const qreal tip = right ? 38 : 22;
    const qreal back = right ? 24 : 36;
    p.drawPolyline(QPolygonF({QPointF(back, 16), QPointF(tip, 30), QPointF(back, 44)}));
    return image;
}

QImage waitSpinner()
{
    QImage image = canvas(64, 64);
    Painter p(&image);
    p.setPen(Qt::NoPen);
    p.translate(32, 32);
    // Twelve dots, 30 degrees apart, close the circle. Alpha rises from 40 to 40 + 11 * 18 = 238,
    // so the dots grow stronger clockwise from the faint one at the top.
    for (int i = 0; i < 12; ++i) {
        QColor c = kBlue;
        c.setAlpha(40 + i * 18);
        p.setBrush(c);
        p.drawEllipse(QPointF(0, -22), 5, 5);
        // Turns the coordinates after drawing, which is why each dot can use the same position.
        p.rotate(30);
    }
    return image;
}

QImage error()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setBrush(kRed);
    p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 2));
    p.drawEllipse(QRectF(2, 2, 36, 36));
    p.setPen(roundPen(Qt::white, 4));
    p.drawLine(QPointF(13, 13), QPointF(27, 27));
    p.drawLine(QPointF(27, 13), QPointF(13, 27));
    return image;
}

// Three arcs over a dot: a Wi-Fi card.
QImage wifi()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    p.setPen(roundPen(kLight, 3.5));
    // The arcs share the centre (20, 32), where the dot goes. drawArc counts in sixteenths of a
    // degree, hence the factor 16; from 45 degrees, a span of 90 opens the arc straight upwards.
    for (int r : {8, 15, 22})
        p.drawArc(QRectF(20 - r, 32 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawEllipse(QPointF(20, 32), 3, 3);
    return image;
}

// A pencil: edit this card.
QImage pencil()
{
    QImage image = canvas(40, 40);
    Painter p(&image);
    // The pencil is drawn upright around the origin and the painter turns it by 45 degrees, so its
    // point, at (0, 15) here, ends up at the lower left.
    p.translate(20, 20);
    p.rotate(45);
    p.setPen(QPen(kGrey, 1.5));
    p.setBrush(QColor(0xf1, 0xc2, 0x32));
    p.drawRect(QRectF(-4, -15, 8, 22));
    p.setBrush(kLight);
    p.drawPolygon(QPolygonF({QPointF(-4, 7), QPointF(4, 7), QPointF(0, 15)}));
    p.setBrush(kRed);
    p.drawRect(QRectF(-4, -18, 8, 3));
    return image;
}

// A circular arrow: apply and restart.
QImage rotate()
{
    QImage image = canvas(60, 40);
    Painter p(&image);
    p.setPen(roundPen(kLight, 4));
    // Starts at 60 degrees and runs 290 counter-clockwise to 350, leaving a 70-degree gap on the
    // right. The triangle below sits at the 60-degree end as the arrowhead.
    p.drawArc(QRectF(16, 6, 28, 28), 60 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawPolygon(QPolygonF({QPointF(37, 2), QPointF(45, 11), QPointF(34, 14)}));
    return image;
}

using Drawer = std::function<QImage()>;

// The table is built on the first call and shared from then on; it holds functions, not images, so
// a picture is painted anew each time its entry is called. The map sorts by name with capitals
// before small letters, so CheckBox1.png comes ahead of background.png.
const std::map<QString, Drawer>& drawers()
{
    static const std::map<QString, Drawer> table = {
        {QStringLiteral("background.png"), background},
        {QStringLiteral("title.png"), title},
        {QStringLiteral("line.png"), line},
        {QStringLiteral("edit.png"), [] { return roundedBar(120, 60, Qt::white, kLight, kGrey); }},
        {QStringLiteral("slideru.png"), [] { return roundedBar(400, 24, kBlue, kBlueDark, kBlueDark); }},
        {QStringLiteral("sliderd.png"), [] { return roundedBar(400, 24, QColor(0x34, 0x49, 0x5e), QColor(0x2c, 0x3e, 0x50), kGrey); }},
        {QStringLiteral("slidert.png"), knob},
        {QStringLiteral("buttonu.png"), [] { return roundedBar(200, 70, kBlue, kBlueDark, kLight); }},
        {QStringLiteral("buttond.png"), [] { return roundedBar(200, 70, kBlueDark, QColor(0x15, 0x43, 0x60), kCyan); }},
        // The lamp of state 0 is the first output picture, OUT1.png; state 1 is OUT0.png.
        {QStringLiteral("OUT1.png"), [] { return lamp(false); }},
        {QStringLiteral("OUT0.png"), [] { return lamp(true); }},
        {QStringLiteral("Origin.png"), origin},
        {QStringLiteral("MoveUp.png"), [] { return arrow(0); }},
        {QStringLiteral("MoveDown.png"), [] { return arrow(180); }},
        {QStringLiteral("MoveLeft.png"), [] { return arrow(270); }},
        {QStringLiteral("MoveRight.png"), [] { return arrow(90); }},
        {QStringLiteral("EnlargeScale.png"), [] { return magnifier(true); }},
        {QStringLiteral("ReductionScale.png"), [] { return magnifier(false); }},
        {QStringLiteral("check.png"), check},
        {QStringLiteral("right.png"), [] { return chevron(true); }},
        {QStringLiteral("left.png"), [] { return chevron(false); }},
        {QStringLiteral("wait.png"), waitSpinner},
        {QStringLiteral("CheckBox1.png"), [] { return checkBox(false); }},
        {QStringLiteral("CheckBox2.png"), [] { return checkBox(true); }},
        {QStringLiteral("error.png"), error},
        {QStringLiteral("wifi.png"), wifi},
        {QStringLiteral("modify.png"), pencil},
        {QStringLiteral("Rotate.png"), rotate},
    };
    return table;
}
} // namespace

QStringList DemoPictures::names()
{
    QStringList out;
    for (const auto& entry : drawers())
        out << entry.first;
    return out;
}

// An unknown name gives a null image, which the caller can test with isNull(). Names must match
// exactly, including capitals.
QImage DemoPictures::draw(const QString& name)
{
    const auto it = drawers().find(name);
    return it == drawers().end() ? QImage() : it->second();
}

// Pictures are drawn and saved one after another in table order, replacing files of the same name.
// The first failed save stops the run, and the pictures written before it stay in the folder.
bool DemoPictures::writeAll(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    for (const auto& entry : drawers()) {
        const QString path = QDir(dir).filePath(entry.first);
        if (!entry.second().save(path, "PNG")) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}
