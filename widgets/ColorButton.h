#pragma once
// The push button of every screen: painted from the two shared button
// pictures with a centred white label, or from a picture of its own.

#include "widgets/TextSlot.h"

#include <QPixmap>
#include <QPushButton>
#include <QString>

class ColorButton : public QPushButton {
public:
    // style 3 or 4: the label size (see labelPixelSize).
    ColorButton(const QString& text, QWidget* parent, int style);
    // A picture button: no label, no pressed look.
    ColorButton(QPixmap pixmap, QWidget* parent);

    // Auto-repeat while held: 300 ms delay, 50 ms interval.
    void SetRepeat();
    // Replaces the own picture; the own-picture flag and the look stay as they are.
    void setPixmap(QPixmap pixmap);

    int fontStyle() const { return style_; }
    bool hasOwnPicture() const { return ownPicture_; }

    // Pixel size of the label for a font style in a language (gLan).
    static int labelPixelSize(int style, int language);
    // The room a label has on a button of this size: the face less a small
    // margin at each side. A label wider or taller than its room is drawn
    // with a smaller font rather than cut off.
    static QSize labelRoom(const QSize& buttonSize);
    // The place of the labels of buttons of one size and style.
    static TextSlot textSlot(const QString& where, const QSize& buttonSize, int style, QVector<int> ids);

    static constexpr int kLabelMargin = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int style_ = 3;
    bool ownPicture_ = false;
    QPixmap pixmap_;
};
