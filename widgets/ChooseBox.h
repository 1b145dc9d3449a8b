#pragma once
// The shared yes/no box: a painted, frameless box with YES and NO buttons.
// Only a result of exactly 1 (YES) counts as yes.

#include "widgets/TextSlot.h"

#include <QDialog>
#include <QString>

class ColorButton;

class ChooseBox : public QDialog {
public:
    ChooseBox(QWidget* parent, int width, int height);

    // Stored for the next paint; set it before showing the box.
    void setText(const QString& text) { text_ = text; }
    QString text() const { return text_; }
    ColorButton* yesButton() const { return yes_; }
    ColorButton* noButton() const { return no_; }
    int boxWidth() const { return width_; }
    int boxHeight() const { return height_; }

    int exec() override;

    // Where the question is drawn in a box of this size.
    static QRect textRect(int width, int height);
    // The places of the box's texts: its YES and NO buttons, and the
    // questions of the given text ids (with `suffix` appended).
    static TextSlots textSlots(const QString& where, int width, int height, QVector<int> questionIds,
                               const QString& suffix = QString());

protected:
    void paintEvent(QPaintEvent* event) override;
    // Class name reported to a box responder.
    virtual QString boxKind() const { return QStringLiteral("ChooseBox"); }

private:
    int width_;
    int height_;
    QString text_;
    ColorButton* yes_ = nullptr;
    ColorButton* no_ = nullptr;
};
