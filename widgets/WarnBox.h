#pragma once
// The shared message box: a painted, frameless 750 x 370 box with one
// Confirm button. Shown modally with exec() or left up with show().

#include "widgets/TextSlot.h"

#include <QDialog>
#include <QString>

class ColorButton;

class WarnBox : public QDialog {
public:
    explicit WarnBox(QWidget* parent);

    // Stored for the next paint; set it before showing the box.
    void setText(const QString& text) { text_ = text; }
    QString text() const { return text_; }
    ColorButton* confirmButton() const { return confirm_; }

    int exec() override;

    // Where the message is drawn in a box of this size: above the Confirm
    // button, whose top is confirmTop().
    static QRect textRect(const QSize& box);
    static int confirmTop(int boxHeight);
    // The places of the box's texts: its Confirm button, and the messages
    // of the given text ids.
    static TextSlots textSlots(const QString& where, QVector<int> messageIds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kButtonWidth = 220;
    static constexpr int kButtonHeight = 100;
    static constexpr int kButtonBelow = 35; // from the button to the box's foot
    static constexpr int kTextTop = 5;
    static constexpr int kTextGap = 2;      // between the message and the button

    static QString confirmText();
    void placeConfirm();

    QString text_;
    ColorButton* confirm_ = nullptr;
};
