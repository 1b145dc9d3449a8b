/*
 * Loads a folder of pictures into global pointers and paints the shared background from the first
 * of them. Two parallel lists, one of globals and one of file names, are paired by index in
 * load(), so an entry added, removed or moved in one needs the same change in the other. QPixmap
 * needs the application object, so load() must run after that exists.
 */
#include "startup/SharedPictures.h"

#include "startup/Globals.h"

#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace {
// The globals in the order of fileNames().
std::vector<QPixmap**> pictureGlobals()
{
    // Addresses of the pointers, not their values, so that load() can replace what each global
    // points to.
    return {&gpPixmapBG,      &gpPixmapTitle,   &gpPixmapLine,      &gpPixmapEdit,     &gpPixmapSlideru,
            &gpPixmapSliderd, &gpPixmapSlidert, &gpPixmapButton[0], &gpPixmapButton[1], &gpPixmapOUT[0],
            &gpPixmapOUT[1],  &gpPixmapMove[0], &gpPixmapMove[1],   &gpPixmapMove[2],  &gpPixmapMove[3],
            &gpPixmapMove[4], &gpPixmapMove[5], &gpPixmapMove[6]};
}
} // namespace

QStringList SharedPictures::fileNames()
{
    // Index 9 pairs OUT1.png with gpPixmapOUT[0] and index 10 pairs OUT0.png with gpPixmapOUT[1]:
    // file number and array index are crossed.
    return {QStringLiteral("background.png"), QStringLiteral("title.png"),     QStringLiteral("line.png"),
            QStringLiteral("edit.png"),       QStringLiteral("slideru.png"),   QStringLiteral("sliderd.png"),
            QStringLiteral("slidert.png"),    QStringLiteral("buttonu.png"),   QStringLiteral("buttond.png"),
            QStringLiteral("OUT1.png"),       QStringLiteral("OUT0.png"),      QStringLiteral("Origin.png"),
            QStringLiteral("MoveUp.png"),     QStringLiteral("MoveDown.png"),  QStringLiteral("MoveLeft.png"),
            QStringLiteral("MoveRight.png"),  QStringLiteral("EnlargeScale.png"), QStringLiteral("ReductionScale.png")};
}

int SharedPictures::load(const QString& dir)
{
    const QStringList names = fileNames();
    const std::vector<QPixmap**> globals = pictureGlobals();
    int missing = 0;
    for (size_t i = 0; i < globals.size(); ++i) {
        // Both "./images" and "./images/" give "./images/title.png" for index 1.
        const QString path = dir.endsWith(QLatin1Char('/')) ? dir + names[int(i)] : dir + QLatin1Char('/') + names[int(i)];
        // A second load (tests) replaces the pictures of the first.
        delete *globals[i];
        *globals[i] = new QPixmap(path);
        if ((*globals[i])->isNull()) {
            ++missing;
            qWarning().noquote() << "picture missing or unreadable:" << path;
        }
    }
    return missing;
}

void SharedPictures::paintBackground(QPainter& p, const QRect& area, const QColor& fallback)
{
    if (gpPixmapBG)
        p.drawPixmap(area, *gpPixmapBG);
    else if (fallback.isValid())
        p.fillRect(area, fallback);
}
