#pragma once
// The shared pictures of the start-up, loaded from "./images/" into the
// gpPixmap… globals in a fixed order.

#include <QColor>
#include <QString>
#include <QStringList>

class QPainter;
class QRect;

namespace SharedPictures {
// The 18 file names, in load order: background, title, line, edit, the three
// slider pictures, the two button pictures, the two output lamps and the
// seven move pictures.
QStringList fileNames();

// Loads every picture from `dir` into its global. A missing or unreadable
// file gives a null picture and a logged warning. Returns how many pictures
// are missing.
int load(const QString& dir = QStringLiteral("./images/"));

// A screen's background: the shared background picture stretched over
// `area`, or without it the `fallback` colour (nothing for an invalid one).
void paintBackground(QPainter& p, const QRect& area, const QColor& fallback = QColor());
}
