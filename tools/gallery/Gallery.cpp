/*
 * Holds the gallery's registry and turns it into pictures, in the order the entries were added.
 * For each entry shootAll() runs the opener, lets the event loop work until the widget has had
 * time to paint, grabs it and runs the closer, so each entry starts from what the one before left
 * behind.
 */
#include "tools/gallery/Gallery.h"

#include "mainwindow/ViZiDorivo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace Gallery {

namespace {

// Runs events instead of sleeping, so timers fire and widgets paint meanwhile.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

QVector<GalleryScreen>& screens()
{
    static QVector<GalleryScreen> list;
    return list;
}

void add(GalleryScreen screen)
{
    screens().append(std::move(screen));
}

QStringList shootAll(ViZiDorivo& window, const QString& folder)
{
    QStringList failed;
    QDir().mkpath(folder);
    for (const GalleryScreen& screen : screens()) {
        QWidget* shown = screen.open ? screen.open(window) : nullptr;
        settle(150);
        if (!shown) {
            qCritical().noquote() << "gallery:" << screen.name << "cannot be opened";
            failed << screen.name;
        } else {
            const QImage picture = shown->grab().toImage();
            const QString file = QDir(folder).filePath(screen.name + QStringLiteral(".png"));
            if (picture.isNull() || !picture.save(file)) {
                qCritical().noquote() << "gallery:" << screen.name << "cannot be written to" << file;
                failed << screen.name;
            } else {
                qInfo().noquote() << "gallery:" << file << picture.width() << "x" << picture.height();
            }
        }
        // Runs after a failed opening too, as the opener may have changed the window before giving
        // up.
        if (screen.close)
            screen.close(window);
        settle(50);
    }
    return failed;
}

} // namespace Gallery
