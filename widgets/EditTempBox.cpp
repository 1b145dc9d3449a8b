/*
 * Keeps two thresholds as integers and mirrors them into two text fields. A pad key reaches
 * EditTempParam, which changes the matching integer in the box; the box formats it with type_ and
 * divisor_ and writes the text back. When a field loses the focus, CheckRange clamps both integers
 * and shows them again.
 */
#include "widgets/EditTempBox.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
QFont kitFont(int pixelSize)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* makeLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(135, 50);
    label->setFont(kitFont(27));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}
} // namespace

EditTempParam::EditTempParam(int flags, QString unit, EditTempBox* box) : UnitEdit(flags, unit, box), box_(box) {}

void EditTempParam::addValue(QString key, bool replace)
{
    // checkFocus compares pointers, so the edit that received the key selects the threshold,
    // whichever widget has the focus.
    if (box_->checkFocus(this))
        box_->setMaxValue(appendDigit(box_->getMaxValue(), key, replace));
    else
        box_->setMinValue(appendDigit(box_->getMinValue(), key, replace));
}

void EditTempParam::deleteValue(bool&)
{
    // Integer division drops the last digit: 375 becomes 37 and 5 becomes 0, so a threshold has no
    // empty state.
    if (box_->checkFocus(this))
        box_->setMaxValue(box_->getMaxValue() / 10);
    else
        box_->setMinValue(box_->getMinValue() / 10);
}

EditTempBox::EditTempBox(int outerLow, int outerHigh, int, int, QWidget* parent, const QString& label,
                         QString unit, int type, int divisor)
    : QWidget(parent),
      outerLow_(outerLow),
      outerHigh_(outerHigh),
      divisor_(qMax(1, divisor)),
      type_(type),
      lower_(outerLow),
      upper_(outerHigh)
{
    label_ = makeLabel(label, this);
    auto makeField = [this, &unit]() {
        auto* field = new EditTempParam(9, unit, this);
        field->setFixedSize(150, 50);
        field->setFrame(true);
        field->setFont(kitFont(27));
        connect(field, &EditTempParam::focusOut, this, &EditTempBox::CheckRange);
        return field;
    };
    lowerField_ = makeField();
    valueLabel_ = makeLabel(QString(), this);
    upperField_ = makeField();

    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(10);
    // Pins the box to its size hint: 135 + 150 + 135 + 150 and three gaps of 10 make 600, plus the
    // margins.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    layout_->addWidget(label_);
    layout_->addWidget(lowerField_);
    layout_->addWidget(valueLabel_);
    layout_->addWidget(upperField_);
}

void EditTempBox::display(QWidget* target, int value)
{
    QString text;
    // A value that displayText turns down leaves the old text standing, although the caller has
    // already stored the new integer.
    if (!UnitEdit::displayText(value, type_, divisor_, &text))
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(target))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(target))
        label->setText(text);
}

void EditTempBox::setMinValue(int value)
{
    lower_ = value;
    display(lowerField_, lower_);
}

void EditTempBox::setMaxValue(int value)
{
    upper_ = value;
    display(upperField_, upper_);
}

void EditTempBox::setValueRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    setValueRange();
}

void EditTempBox::setValueRange()
{
    display(lowerField_, lower_);
    display(upperField_, upper_);
}

void EditTempBox::setValue(int value)
{
    value_ = value;
    display(valueLabel_, value_);
}

bool EditTempBox::judgeValue() const
{
    // Both thresholds count as inside: with 360 and 375, a value of 375 passes and 376 fails.
    return lower_ <= value_ && value_ <= upper_;
}

bool EditTempBox::checkFocus(QLineEdit* edit) const
{
    return edit == upperField_;
}

// With outer limits of 300 and 420, a lower value of 36 becomes 300 and an upper value of 450
// becomes 420. Clamping on each key would replace a number such as 360 after its first digit.
void EditTempBox::CheckRange()
{
    auto clampOuter = [this](int v) {
        if (v < outerLow_)
            return outerLow_;
        if (v > outerHigh_)
            return outerHigh_;
        return v;
    };
    lower_ = clampOuter(lower_);
    upper_ = clampOuter(upper_);
    setValueRange();
}
