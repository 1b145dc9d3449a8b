/*
 * Paints pairs of bars from three parallel lists. The constructor with lists and modifyDataAxisY
 * store them, and clcMaxY takes the largest count of both series, from which paintEvent derives
 * its scale; lists and maxY therefore have to change together. The legend's texts are fitted into
 * the same room and pixel size that textSlots reports.
 */
#include "records/Histogram.h"

#include "startup/Globals.h"
#include "widgets/TextFit.h"

#include <QPainter>

#include <algorithm>

namespace {

// The legend's texts each have this room.
const QSize kLegendRoom(100, 30);

void drawFitted(QPainter& p, const QRect& room, const QString& text, int pixelSize)
{
    const TextFit::Layout layout = TextFit::fit(TextFit::kitFont(pixelSize), text, room.size());
    p.setFont(layout.font);
    p.drawText(room, Qt::AlignCenter | layout.flags, text);
}

} // namespace

Histogram::Histogram(QWidget* parent) : QWidget(parent) {}

Histogram::Histogram(QWidget* parent, QList<int> labels, QList<int> y1, QList<int> y2)
    : QWidget(parent), labelsX(std::move(labels)), valuesY1(std::move(y1)), valuesY2(std::move(y2))
{
    barCount = labelsX.size();
    clcMaxY();
}

bool Histogram::modifyDataAxisY(QList<int> y1, QList<int> y2)
{
    valuesY1 = std::move(y1);
    valuesY2 = std::move(y2);
    barCount = labelsX.size();
    clcMaxY();
    update();
    return true;
}

bool Histogram::modifyDataAxisY1(QList<int> y1)
{
    // The other series is copied into the call, so it comes back unchanged.
    return modifyDataAxisY(std::move(y1), valuesY2);
}

bool Histogram::modifyDataAxisY2(QList<int> y2)
{
    return modifyDataAxisY(valuesY1, std::move(y2));
}

bool Histogram::modifydata(QMap<int, int>)
{
    barCount = 0;
    return true;
}

void Histogram::clcMaxY()
{
    // Starting from 0 gives 0 for empty lists, and paintEvent then uses a scale of 0 instead of
    // dividing by it.
    maxY = 0;
    for (int v : qAsConst(valuesY1))
        maxY = std::max(maxY, v);
    for (int v : qAsConst(valuesY2))
        maxY = std::max(maxY, v);
}

TextSlots Histogram::textSlots()
{
    TextSlot legend;
    legend.where = QStringLiteral("statistics chart legend");
    legend.room.fill(kLegendRoom);
    legend.pixelSize.fill(kLegendPixelSize);
    legend.ids = {589, 590};
    return {legend};
}

void Histogram::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    const int w = width();
    const int h = height();
    p.drawLine(0, h - 20, w, h - 20);
    p.drawLine(20, 40, 20, h);

    // The 60 pixels are 40 above the y axis and 20 below the base line: with h 260 and maxY 50 a
    // count takes 4 pixels, and the tallest bar, 200 high, starts at y 40.
    const float scale = maxY > 0 ? float(h - 60) / float(maxY) : 0.0f;
    // The division is in whole pixels, and the added 1 avoids dividing by 0 when there are no
    // bars: a width of 640 with 24 bars gives 600 / 25 = 24.
    const float step = float((w - 40) / (barCount + 1));
    const float half = step * 0.5f;
    p.setFont(TextFit::kitFont(kNumberPixelSize));
    // Only as many bars as every list has.
    const int bars = std::min({barCount, int(labelsX.size()), int(valuesY1.size()), int(valuesY2.size())});
    for (int i = 0; i < bars; ++i) {
        const float c = float(i + 1) * step + 20.0f;
        p.drawLine(int(c), h - 30, int(c), h - 20);
        p.drawText(QRectF(c - half, h - 20, step, 20), Qt::AlignCenter, QString::number(labelsX[i]));

        const float okHeight = float(valuesY1[i]) * scale;
        const float okTop = float(h) - okHeight - 20.0f;
        p.fillRect(int(c - half), int(okTop), int(half), int(okHeight), QColor(0, 255, 0, 200));
        // A short bar's number stays above the base line: for a count of 0 okTop is h - 20, so h -
        // 40 is taken and the hour label is not covered.
        p.drawText(QRectF(c - half, std::min(float(h - 40), okTop), half, 20), Qt::AlignCenter,
                   QString::number(valuesY1[i]));

        const float ngHeight = float(valuesY2[i]) * scale;
        const float ngTop = float(h) - ngHeight - 20.0f;
        p.fillRect(int(c), int(ngTop), int(half), int(ngHeight), QColor(255, 0, 0, 200));
        p.drawText(QRectF(c, std::min(float(h - 40), ngTop), half, 20), Qt::AlignCenter,
                   QString::number(valuesY2[i]));
    }

    // The legend.
    const QRect okText(w - 140, 5, kLegendRoom.width(), kLegendRoom.height());
    drawFitted(p, okText, tr_id(589), kLegendPixelSize);
    const int g = int(float(w - 140 - 5) - half);
    p.fillRect(g, 5, int(half), 30, QColor(0, 255, 0, 200));
    const QRect ngText(g - 105, 5, kLegendRoom.width(), kLegendRoom.height());
    drawFitted(p, ngText, tr_id(590), kLegendPixelSize);
    p.fillRect(int(float(g - 105 - 5) - half), 5, int(half), 30, QColor(255, 0, 0, 200));
}
