#pragma once
// A font sized in pixels, the kit's way of sizing every text.

#include <QFont>
#include <QString>

class QFont_Pix : public QFont {
public:
    QFont_Pix(const QString& family, int pixelSize) : QFont(family) { setPixelSize(pixelSize); }
};
