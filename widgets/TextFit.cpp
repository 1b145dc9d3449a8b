#include "widgets/TextFit.h"

#include <QFontMetrics>
#include <QRect>

namespace TextFit {

void useInstalledKitFont()
{
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("wqy-microhei"), QStringLiteral("WenQuanYi Micro Hei"));
        return true;
    }();
    (void)done;
}

QFont kitFont(int pixelSize)
{
    useInstalledKitFont();
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(pixelSize);
    return font;
}

QSize textSize(const QFont& font, const QString& text, int flags, int wrapWidth)
{
    if (text.isEmpty())
        return QSize(0, 0);
    // The same layout that drawText(rect, flags, text) makes.
    const QFontMetrics metrics(font);
    const bool wrap = (flags & Qt::TextWordWrap) != 0;
    const QRect box = metrics.boundingRect(QRect(0, 0, wrap ? wrapWidth : 100000, 100000),
                                           Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0), text);
    // Every line is metrics.height() tall and the lines follow each other at
    // the line spacing; the empty space of one line above and below its
    // glyphs does not count.
    const int slack = metrics.height() - font.pixelSize();
    return QSize(box.width(), qMax(0, box.height() - slack));
}

bool fits(const QFont& font, const QString& text, const QSize& room, int flags)
{
    const QSize size = textSize(font, text, flags, room.width());
    return size.width() <= room.width() && size.height() <= room.height();
}

Layout fit(const QFont& font, const QString& text, const QSize& room)
{
    if (fits(font, text, room))
        return {font, 0};
    QFont smaller = font;
    const int unwrappedFloor = qMax(kMinPixelSize, font.pixelSize() * kShrinkPercentBeforeWrap / 100);
    for (int px = font.pixelSize() - 1; px >= unwrappedFloor; --px) {
        smaller.setPixelSize(px);
        if (fits(smaller, text, room))
            return {smaller, 0};
    }
    for (int px = font.pixelSize(); px >= kMinPixelSize; --px) {
        smaller.setPixelSize(px);
        if (fits(smaller, text, room, Qt::TextWordWrap))
            return {smaller, Qt::TextWordWrap};
    }
    return {smaller, Qt::TextWordWrap};
}

} // namespace TextFit
