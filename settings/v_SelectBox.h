#pragma once
// The message and question box of the update download dialog: type 0 a text
// only (no button), type 1 a text with Confirm, type 2 a question with YES
// and NO. Painted in the kit's box look at a position in its parent.

#include "widgets/TextSlot.h"

#include <QDialog>
#include <QString>

class ColorButton;

class v_SelectBox : public QDialog {
public:
    v_SelectBox(int x, int y, QWidget* parent, int type);

    void setText(const QString& text) { text_ = text; }
    QString text() const { return text_; }
    int type() const { return type_; }
    ColorButton* firstButton() const { return first_; }
    ColorButton* noButton() const { return no_; }

    int exec() override;

    // Box size: 750 x 370, or 420 x 180 on a screen narrower than 1025 px.
    static QSize boxSize();
    static TextSlots textSlots();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyGeometry();
    static bool smallScreen();

    int x_;
    int y_;
    int type_;
    QString text_;
    ColorButton* first_ = nullptr;
    ColorButton* no_ = nullptr;
};
