#pragma once
// The on-screen number pad: ten digits, backspace and Confirm. It types into
// the main window's current edit through Edit::addValue/deleteValue and
// shuffles its digits for password edits.

#include <QWidget>

#include <vector>

class ColorButton;
class QButtonGroup;
class QRandomGenerator;

class NumberInput : public QWidget {
    Q_OBJECT
public:
    explicit NumberInput(QWidget* parent);
    ~NumberInput() override;

    bool replaceNext() const { return replaceNext_; }
    ColorButton* digitKey(int id) const { return digits_[id]; }
    ColorButton* confirmKey() const { return confirm_; }
    ColorButton* backspaceKey() const { return backspace_; }

signals:
    void chkpassword();

public slots:
    void setContent(int id);
    void eraseContent();
    void eraseAll();
    void HideUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* group_ = nullptr;
    ColorButton* digits_[10] = {};
    ColorButton* confirm_ = nullptr;
    ColorButton* backspace_ = nullptr;
    bool replaceNext_ = true;
};

// A random permutation of the digits 0 to 9, drawn from the process-wide
// generator or from the given one (a seeded generator repeats its order).
std::vector<int> genRandomNumber();
std::vector<int> genRandomNumber(QRandomGenerator& generator);

// Paints the pads' translucent face and frame.
void paintPadFace(QWidget* pad, QPaintEvent* event);
