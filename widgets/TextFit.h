#pragma once
// How much room a text takes when a widget draws it with QPainter::drawText
// in a rectangle (line breaks of the text itself, a carriage return drawn as
// a blank), and how a label makes room for a text that would not fit: it
// wraps the text at word boundaries, and where that is not enough it draws
// it with a smaller font, so that nothing is cut off.

#include <QFont>
#include <QSize>
#include <QString>

namespace TextFit {

// The kit names its font "wqy-microhei"; the installed WenQuanYi Micro Hei
// goes by its full family name, under which font matching would not find it
// and would take the system's sans font for Latin text. Maps the kit's name
// onto the installed font, once per process; kitFont() calls it.
void useInstalledKitFont();

// The kit's font family at a pixel size.
QFont kitFont(int pixelSize);

// The room a text needs: the width of its widest line as drawText lays it
// out, and the height from the top of the first line's glyphs to the bottom
// of the last line's (every line but the last takes its line spacing; the
// glyphs of a line stand within the font's pixel size). With Qt::TextWordWrap
// in `flags` the lines are also broken to stay within `wrapWidth`.
QSize textSize(const QFont& font, const QString& text, int flags = 0, int wrapWidth = 0);

// True when the text fits into a rectangle of the given size.
bool fits(const QFont& font, const QString& text, const QSize& room, int flags = 0);

// How a label draws a text in its room: its own font when the text fits;
// else a font down to three quarters of its size, with the text's own lines;
// else wrapped at word boundaries (which in Chinese and Japanese is between
// any two characters), at the largest size down to kMinPixelSize at which
// the wrapped text fits.
struct Layout {
    QFont font;
    int flags = 0; // 0 or Qt::TextWordWrap, to be OR-ed into drawText's flags
};
Layout fit(const QFont& font, const QString& text, const QSize& room);

// A text is made smaller by at most this share before it is wrapped.
constexpr int kShrinkPercentBeforeWrap = 75;

constexpr int kMinPixelSize = 10;

} // namespace TextFit
