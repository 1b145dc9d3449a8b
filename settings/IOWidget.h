#pragma once
// The multiple-detection IO page of the settings screen: for 2 to 8
// detections per cycle, the input terminal that triggers each detection, the
// output terminals each one drives and how its outputs are cut. It keeps the
// rows consistent while they are edited: triggers never go backwards from one
// detection to the next, every output belongs to at most one detection, and
// the outputs ascend with the detections. Confirm writes parameters 208-232
// of the editing copy; the settings screen applies them.
//
// The page also holds the current functions of the configurable terminals
// (parameters 242-257), which name its trigger items and output ticks; the
// terminal-function screen edits them (CustomIONameWidget).

#include "widgets/TextSlot.h"

#include <QWidget>

class ColorButton;
class ComboBox;
class IOCheckComBO;
class WizardParaWidget;

class IOWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 8;
    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;
    static constexpr int kMinDetections = 2;
    static constexpr int kTitleWidth = 500;
    static constexpr int kTitlePx = 35;
    static constexpr int kCountPx = 32;

    // Parameters: count, owner of output k, trigger of detection d, cut mode
    // of detection d; functions of input and output terminal i.
    static constexpr int kParamCount = 208;
    static constexpr int kParamOwner = 209;
    static constexpr int kParamTrigger = 217;
    static constexpr int kParamCut = 225;
    static constexpr int kParamInputFunction = 242;
    static constexpr int kParamOutputFunction = 250;

    explicit IOWidget(WizardParaWidget* settings);

    static TextSlots textSlots();

    // Loads the page from the live record and hides it.
    void initIOWidget();
    // Every tick enabled and unticked, then every output's owner ticks it again.
    void ResetOutput();
    // Renames the trigger items and output ticks after the terminals' functions.
    void ResetIOName();

    int detectionCount() const { return n_; }
    int outputOwner(int k) const { return owner_[k]; }
    int cutMode(int d) const { return cut_[d]; }
    int inputFunction(int i) const { return inFunction_[i]; }
    int outputFunction(int i) const { return outFunction_[i]; }
    void setInputFunction(int i, int function);
    void setOutputFunction(int i, int function);

    IOCheckComBO* row(int d) const { return rows_[d]; }
    ComboBox* countBox() const { return count_; }
    ColorButton* resetButton() const { return reset_; }
    ColorButton* confirmButton() const { return confirm_; }

    // Called by the rows.
    void setOwner(int k, int detection) { owner_[k] = detection; }
    void setCutMode(int d, int mode) { cut_[d] = mode; }

public slots:
    void SlotChangeDetectNum(int index);
    void SlotChangeTrigin(int detection, int trigger);
    void SlotClickCheckBox(int detection, int output, int state);
    void reset();
    void accept();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Output k ticked in row d excludes outputs k to n - 1 of every earlier
    // row and outputs 0 to k of every later row.
    void exclude(int d, int k, bool enable);
    void loadFunctions();

    ComboBox* count_ = nullptr;
    ColorButton* reset_ = nullptr;
    ColorButton* confirm_ = nullptr;
    IOCheckComBO* rows_[kRows] = {};
    WizardParaWidget* settings_ = nullptr;
    int n_ = kMinDetections;
    int owner_[kRows] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int cut_[kRows] = {};
    int inFunction_[kRows] = {};
    int outFunction_[kRows] = {};
};
