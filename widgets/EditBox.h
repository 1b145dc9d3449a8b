#pragma once
// A labelled integer setting: four stepping buttons, a value field typed on
// the number pad, a range with an optional 0 below it, and a decimal view of
// tenths (type 2 with a divisor).

#include "widgets/UnitEdit.h"

#include <QColor>
#include <QString>
#include <QWidget>

class ColorButton;
class EditBox;
class QHBoxLayout;
class QLabel;

class EditParam : public UnitEdit {
    Q_OBJECT
public:
    EditParam(int flags, QString unit, EditBox* box);

    void addValue(QString key, bool replace) override;
    void deleteValue(bool& emptied) override;

private:
    EditBox* box_;
};

class EditBox : public QWidget {
    Q_OBJECT
public:
    // lower, upper, parent, label, unit, type (0 integer, 2 value / divisor), divisor.
    EditBox(int lower, int upper, QWidget* parent, const QString& label, QString unit, int type, int divisor);

    void setUse0(bool use0) { use0_ = use0; }
    int lowerBound() const { return lower_; }
    int upperBound() const { return upper_; }
    int divisor() const { return divisor_; }

    EditParam* field() const { return field_; }
    QLabel* label() const { return label_; }
    ColorButton* subFiveButton() const { return subFive_; }
    ColorButton* subOneButton() const { return subOne_; }
    ColorButton* addOneButton() const { return addOne_; }
    ColorButton* addFiveButton() const { return addFive_; }

signals:
    void valueChanged(int value);

public slots:
    void AddOne();
    void SubOne();
    void AddFive();
    void SubFive();
    int value() const { return value_; }
    void setInputValue(int value) { value_ = value; }
    void setValue(int value);
    void setValue();
    void CheckRange();
    void setText(QString text);
    int getType() const { return type_; }
    void setSampleShow();
    void setLabelColor(QColor colour);

private:
    void step(int delta);

    int lower_;
    int upper_;
    int value_;
    bool use0_ = false;
    int divisor_;
    int type_;
    QLabel* label_ = nullptr;
    ColorButton* subFive_ = nullptr;
    ColorButton* subOne_ = nullptr;
    ColorButton* addOne_ = nullptr;
    ColorButton* addFive_ = nullptr;
    EditParam* field_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
};
