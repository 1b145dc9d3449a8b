#pragma once
// The picture files of a detection's folder: the templates
// "template<n>.bmp" and the ignore mask "ignorepoint.bmp". They are written
// whole or not at all (a part file renamed over the picture, see PartFile),
// and read only when the file is a whole BMP: its length is what its header
// says, the pixel rows its header promises are all there and it decodes.
// A file cut short (a power loss while an earlier version of the program
// wrote it in place, a copy cut short) is never taken for a picture: Qt
// would load it as a full picture whose missing rows are black.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace PictureFile {

enum class State {
    Missing, // no such file
    Damaged, // there, but no whole BMP (cut short, empty, unreadable, not a BMP)
    Whole,   // a whole BMP, decoded into `picture`
};

struct Read {
    State state = State::Missing;
    QImage picture;
    QString why; // why a file is damaged
};

// The largest picture file read (a 32-bit picture of 4096 x 4096 and its headers).
constexpr qint64 kMaxBytes = qint64(4096) * 4096 * 4 + 4096;

// True when `bytes` is a whole BMP file; else false with the reason in `why`.
bool wholeBmp(const QByteArray& bytes, QString* why);

// Reads the picture file at `path`.
Read read(const QString& path);

// Writes `picture` as a BMP file at `path` through its part file. False with
// the reason in `error` (logged by the caller): the old file stays.
bool write(const QString& path, const QImage& picture, QString* error);

// The files of a detection's folder that are read as pictures: the
// templates "template*.bmp" and "ignorepoint.bmp".
QStringList pictureNames(const QString& folder);

// The first picture file of `folder` that is no whole BMP ("" when none),
// with the reason in `why`.
QString firstDamaged(const QString& folder, QString* why);

// Removes the part files ("template<n>.bmp.part", "ignorepoint.bmp.part",
// nothing else) that a write cut short left in a detection's
// folder; returns how many.
int removeLeftovers(const QString& folder);

} // namespace PictureFile
