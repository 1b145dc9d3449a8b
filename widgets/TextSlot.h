#pragma once
// A place where a widget draws texts of the text table: the room it gives
// them and the pixel size of its font in each language. Every widget that
// shows table texts describes its places this way, and the text-fit test
// measures each text of each place in all four languages.

#include <QSize>
#include <QString>
#include <QVector>

#include <array>

struct TextSlot {
    QString where;                 // names the place in failure reports
    std::array<QSize, 4> room;     // the rectangle the text must fit into, by language
    std::array<int, 4> pixelSize;  // font pixel size by language (gLan)
    QVector<int> ids;              // text ids shown there
    QString suffix;                // text the widget appends, if any
    int column = -1;               // a fixed language column, or -1 for gLan
    // The widget draws a text that does not fit its room smaller or wrapped
    // (TextFit::fit), as it must where the room is too small for any
    // faithful translation; such a text must fit as it is drawn.
    bool drawnToFit = false;
};

using TextSlots = QVector<TextSlot>;
