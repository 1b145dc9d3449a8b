#pragma once
// The project's own pictures for "./images/": the shared pictures of the
// start-up and the widget kit's pictures, drawn with QPainter. The same
// build always produces the same files.

#include <QImage>
#include <QString>
#include <QStringList>

namespace DemoPictures {
// Every file name the generator draws.
QStringList names();
// The picture of one file name; a null image for a name it does not know.
QImage draw(const QString& name);
// Writes every picture into `dir` (created when missing).
bool writeAll(const QString& dir, QString* error = nullptr);
}
