#pragma once
// A lower/upper threshold pair inside outer limits, with the measured value
// shown between the two fields. The thresholds are clamped when a field
// loses the focus.

#include "widgets/UnitEdit.h"

#include <QString>
#include <QWidget>

class EditTempBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;

class EditTempParam : public UnitEdit {
    Q_OBJECT
public:
    EditTempParam(int flags, QString unit, EditTempBox* box);

    void addValue(QString key, bool replace) override;
    void deleteValue(bool& emptied) override;

private:
    EditTempBox* box_;
};

class EditTempBox : public QWidget {
    Q_OBJECT
public:
    // outer low, outer high, two ignored integers, parent, label, unit, type, divisor.
    EditTempBox(int outerLow, int outerHigh, int, int, QWidget* parent, const QString& label, QString unit,
                int type, int divisor);

    void setMinValue(int value);
    void setMaxValue(int value);
    int getMinValue() const { return lower_; }
    int getMaxValue() const { return upper_; }
    void setValueRange(int lower, int upper);
    void setValueRange();
    void setValue(int value);
    int measuredValue() const { return value_; }
    bool judgeValue() const;
    bool checkFocus(QLineEdit* edit) const;

    EditTempParam* lowerField() const { return lowerField_; }
    EditTempParam* upperField() const { return upperField_; }
    QLabel* valueLabel() const { return valueLabel_; }

public slots:
    void CheckRange();

private:
    void display(QWidget* target, int value);

    int outerLow_;
    int outerHigh_;
    int value_ = 0;
    int divisor_;
    int type_;
    QLabel* label_ = nullptr;
    EditTempParam* lowerField_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    EditTempParam* upperField_ = nullptr;
    int lower_;
    int upper_;
    QHBoxLayout* layout_ = nullptr;
};
