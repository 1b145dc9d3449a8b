#pragma once
// The on-screen keyboard: digits and underscore, letters in lower and upper
// case, a punctuation set, backspace and Confirm. It edits the text of the
// main window's current edit directly.

#include <QWidget>

class ColorButton;
class QButtonGroup;

class NumCharInput : public QWidget {
    Q_OBJECT
public:
    enum KeySet { LowerCase, UpperCase, Punctuation };

    explicit NumCharInput(QWidget* parent);
    ~NumCharInput() override;

    KeySet keySet() const { return set_; }
    ColorButton* charKey(int id) const { return keys_[id]; }
    ColorButton* toggleKey() const { return toggle_; }
    ColorButton* capsKey() const { return caps_; }
    ColorButton* backspaceKey() const { return backspace_; }
    ColorButton* confirmKey() const { return confirm_; }

    static constexpr int kCharKeys = 37;

public slots:
    void SlotChgChar_Punc();
    void setContent(int id);
    void eraseContent();
    void HideUpdate();
    void SlotCap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applySet(KeySet set);

    QButtonGroup* group_ = nullptr;
    ColorButton* keys_[kCharKeys] = {};
    ColorButton* toggle_ = nullptr;
    ColorButton* caps_ = nullptr;
    ColorButton* backspace_ = nullptr;
    ColorButton* confirm_ = nullptr;
    KeySet set_ = LowerCase;
};
