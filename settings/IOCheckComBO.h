#pragma once
// One detection's row of the IO assignment page: the input terminal that
// triggers the detection, a tick per output terminal it drives and how its
// outputs are cut. The row reports every change to its page, which keeps the
// rows consistent (IOWidget).

#include <QFont>
#include <QWidget>

class CheckBox;
class ComboBox;
class IOWidget;
class QHBoxLayout;
class QLabel;

class IOCheckComBO : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOutputs = 8;
    static constexpr int kTriggerWidth = 150;
    static constexpr int kCheckWidth = 155;
    static constexpr int kCutWidth = 185;
    static constexpr int kHeight = 40;
    static constexpr int kSpacing = 10;
    static constexpr int kFontPx = 28;
    // Room a combo box keeps beside its item for the arrow and the frame.
    static constexpr int kComboArrow = 30;
    // The check box's indicator and the gap before its caption.
    static constexpr int kIndicator = 32;
    static constexpr int kIndicatorGap = 8;

    // The room of an output tick's caption, and the font that fits a name into it.
    static QSize captionRoom();
    static QFont captionFont(const QString& name);

    IOCheckComBO(IOWidget* page, int detection);

    int detection() const { return d_; }
    int trigger() const { return t_; }
    // The first input terminal listed by the trigger box.
    int firstInput() const { return f_; }

    // Lists input terminals first to n - 1 (only n - 1 when first reaches n)
    // and keeps the trigger within them; shows the first n output ticks.
    void SetIONum(int n, int first);
    // The list now starts at `first`; a trigger below it is raised to it.
    // Reports the trigger (changeTrigin), so the rows below follow in turn.
    void updateTriginCombo(int first);
    // The trigger from a stored record (checked against the list by SetIONum).
    void setTrigger(int t) { t_ = t; }
    void setCutMode(int mode);

    // Enabled: the output can be ticked, yellow. Disabled: unticked (as by
    // hand, so its output loses this owner), cannot be ticked, grey.
    void setCheckdisable(int k, bool enable);
    void setCheckdisables(bool enable);
    // Ticks or unticks output k; with `quiet` no change is reported.
    void setChecked(int k, bool ticked, bool quiet);
    bool isChecked(int k) const;
    bool isCheckable(int k) const;

    // The trigger items and the output ticks named after the terminals' functions.
    void renameItems();

    ComboBox* triggerBox() const { return trigger_; }
    ComboBox* cutBox() const { return cut_; }
    CheckBox* outputBox(int k) const { return outputs_[k]; }

signals:
    void clickeCheckBox(int detection, int output, int state);
    void changeTrigin(int detection, int trigger);

public slots:
    void SlotChangeTrigin(int index);
    void SlotChangeCutMode(int mode);
    void Slotclick0(int state) { clickOutput(0, state); }
    void Slotclick1(int state) { clickOutput(1, state); }
    void Slotclick2(int state) { clickOutput(2, state); }
    void Slotclick3(int state) { clickOutput(3, state); }
    void Slotclick4(int state) { clickOutput(4, state); }
    void Slotclick5(int state) { clickOutput(5, state); }
    void Slotclick6(int state) { clickOutput(6, state); }
    void Slotclick7(int state) { clickOutput(7, state); }

private:
    void clickOutput(int k, int state);
    void fillTriggers(int last);
    void colour(int k, bool enabled);

    QLabel* label_ = nullptr; // none on the IO assignment page
    ComboBox* trigger_ = nullptr;
    ComboBox* cut_ = nullptr;
    CheckBox* outputs_[kOutputs] = {};
    IOWidget* page_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    int d_ = 0;
    int t_ = 0;
    int f_ = 0;
};
