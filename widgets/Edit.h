#pragma once
// The line edit of the touch screen. It keeps the main window's current edit
// up to date, opens and places the on-screen pad when touched, and lets the
// number pad type into it through addValue/deleteValue. It can clamp its
// text to an integer range on every change.

#include <QLineEdit>
#include <QPoint>
#include <QString>

class Edit : public QLineEdit {
    Q_OBJECT
public:
    // Flag bits: 2 type with the keyboard (else the number pad); 8 place the
    // pad in the grandparent; 0x10 in the great-grandparent; 0x20 in the
    // network dialog. style 1 applies the kit's line-edit style.
    enum Flag {
        UseKeyboard = 0x02,
        PadInGrandparent = 0x08,
        PadInGreatGrandparent = 0x10,
        PadInNetDialog = 0x20
    };

    Edit(int flags, QWidget* parent, int style);
    ~Edit() override;

    int value() const;
    double valueToDouble() const;
    void setValue(int value);
    void setValue(double value);
    // Bounds for the clamp; -1 means "no bound". Checked at the next change.
    void setRange(int lower, int upper);
    void init();

    int flags() const { return flags_; }
    int lowerBound() const { return lower_; }
    int upperBound() const { return upper_; }

    // Number-pad typing: the first character of key replaces the text or is appended.
    virtual void addValue(QString key, bool replace);
    // Removes the last character; sets emptied when the text is empty afterwards.
    virtual void deleteValue(bool& emptied);

signals:
    void sig_Dot();

public slots:
    void SlotRange(QString text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openPad();
    // Chooses the pad's parent and its position in that parent.
    QWidget* padParent(QPoint* position, const QSize& padSize) const;

    int flags_ = 0;
    int lower_ = -1;
    int upper_ = -1;
};

// Creates whichever shared pad is missing; true when one had to be created.
bool ensureKitPads();
