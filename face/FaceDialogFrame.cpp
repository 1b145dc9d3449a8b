/*
 * Paints in layers: the background over the whole dialog, the title picture over the band, then
 * the centred text on top. Without a title picture the background shows through the band.
 */
#include "face/FaceDialogFrame.h"

#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "widgets/QFont_Pix.h"

#include <QPainter>
#include <QWidget>

void paintFaceDialogFrame(QPainter& p, const QWidget* dialog, int bandHeight, int titlePixelSize,
                          const QString& title)
{
    SharedPictures::paintBackground(p, dialog->rect(), QColor(60, 60, 60));
    const QRect band(0, 0, dialog->width(), bandHeight);
    if (gpPixmapTitle)
        p.drawPixmap(band, *gpPixmapTitle);
    p.setPen(QColor(0, 255, 255));
    p.setFont(QFont_Pix(QStringLiteral("wqy-microhei"), titlePixelSize));
    p.drawText(band, Qt::AlignCenter, title);
}
