#pragma once
// Common part of the value fields of the parameter editors: a centred number
// with an optional unit label that follows its right end, a focus-out signal,
// and digit arithmetic that cannot overflow.

#include "widgets/Edit.h"

#include <QString>

class QLabel;

class UnitEdit : public Edit {
    Q_OBJECT
public:
    UnitEdit(int flags, const QString& unit, QWidget* parent);

    QLabel* unitLabel() const { return unitLabel_; }

    // value x 10 + digit (or the digit alone with replace), saturated to the int range.
    static int appendDigit(int value, const QString& key, bool replace);
    // The text a box shows for a stored value: type 0 the integer, type 2 the
    // value divided by the divisor with six significant digits; any other type
    // shows nothing (false).
    static bool displayText(int value, int type, int divisor, QString* text);

signals:
    void focusOut();

public slots:
    void ChangeLabelP(QString text);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QLabel* unitLabel_ = nullptr;
};
