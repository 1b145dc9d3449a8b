/*
 * Holds an integer setting in value_, with the field's text as a mere view of it. The step
 * buttons, the pad's digits and setValue(int) change value_ and then go through CheckRange, which
 * clamps, refreshes the field and emits valueChanged. EditParam passes pad input to the box
 * instead of editing its own text, so a divisor affects only the display and the button captions.
 */
#include "widgets/EditBox.h"

#include "widgets/ColorButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include <limits>

namespace {
QFont kitFont(int pixelSize)
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(pixelSize);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}
} // namespace

EditParam::EditParam(int flags, QString unit, EditBox* box) : UnitEdit(flags, unit, box), box_(box) {}

void EditParam::addValue(QString key, bool replace)
{
    box_->setValue(appendDigit(box_->value(), key, replace));
}

void EditParam::deleteValue(bool&)
{
    // Works on the integer, not on the text: 123 becomes 12 and 7 becomes 0, which CheckRange may
    // then raise to the lower bound.
    box_->setValue(box_->value() / 10);
}

EditBox::EditBox(int lower, int upper, QWidget* parent, const QString& label, QString unit, int type, int divisor)
    : QWidget(parent), lower_(lower), upper_(upper), value_(lower), divisor_(qMax(1, divisor)), type_(type)
{
    label_ = new QLabel(label, this);
    label_->setFixedSize(160, 50);
    label_->setFont(kitFont(27));
    setTextColour(label_, Qt::yellow);

    // Captions are in displayed units: divisor 10 gives 0.5 and 0.1, while the steps on value_
    // stay 5 and 1. The divisor was raised to at least 1, so it cannot be zero here.
    const QString five = QString::number(5.0 / divisor_, 'g', 6);
    const QString one = QString::number(1.0 / divisor_, 'g', 6);
    auto makeButton = [this](const QString& text) {
        auto* b = new ColorButton(text, this, 3);
        b->setFixedSize(130, 50);
        b->SetRepeat();
        return b;
    };
    subFive_ = makeButton(QStringLiteral("- %1").arg(five));
    subOne_ = makeButton(QStringLiteral("- %1").arg(one));
    addOne_ = makeButton(QStringLiteral("+ %1").arg(one));
    addFive_ = makeButton(QStringLiteral("+ %1").arg(five));

    field_ = new EditParam(9, unit, this);
    field_->setFixedSize(150, 50);
    field_->setFrame(true);
    field_->setFont(kitFont(27));

    connect(subFive_, &QPushButton::clicked, this, &EditBox::SubFive);
    connect(subOne_, &QPushButton::clicked, this, &EditBox::SubOne);
    connect(addOne_, &QPushButton::clicked, this, &EditBox::AddOne);
    connect(addFive_, &QPushButton::clicked, this, &EditBox::AddFive);
    connect(field_, &EditParam::focusOut, this, &EditBox::CheckRange);

    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(10);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    layout_->addWidget(label_);
    layout_->addWidget(subFive_);
    layout_->addWidget(subOne_);
    layout_->addWidget(field_);
    layout_->addWidget(addOne_);
    layout_->addWidget(addFive_);
}

void EditBox::step(int delta)
{
    // Added in 64 bits, because a step from a value near the int limits would overflow.
    const qint64 next = qint64(value_) + delta;
    value_ = int(qBound<qint64>(std::numeric_limits<int>::min(), next, std::numeric_limits<int>::max()));
    CheckRange();
}

void EditBox::AddOne() { step(1); }
void EditBox::SubOne() { step(-1); }
void EditBox::AddFive() { step(5); }
void EditBox::SubFive() { step(-5); }

void EditBox::setValue(int value)
{
    value_ = value;
    CheckRange();
}

void EditBox::setValue()
{
    QString text;
    // When displayText returns false the field keeps its old text.
    if (UnitEdit::displayText(value_, type_, divisor_, &text))
        field_->setText(text);
}

void EditBox::CheckRange()
{
    if (value_ < lower_) {
        // With a range of 10 to 100, 0 stays 0 if use0_ is set and becomes 10 otherwise; 5 becomes
        // 10 either way.
        if (!(value_ == 0 && use0_))
            value_ = lower_;
    } else if (value_ > upper_) {
        value_ = upper_;
    }
    setValue();
    // Emitted on every check, even if the value is unchanged, so a receiver that always calls
    // setValue(int) back would recurse without end.
    emit valueChanged(value_);
}

void EditBox::setText(QString text)
{
    label_->setText(text);
}

void EditBox::setSampleShow()
{
    // The layout fixes the box at its size hint, so hiding the buttons also shrinks it to label
    // and field.
    for (ColorButton* b : {subFive_, subOne_, addOne_, addFive_})
        b->hide();
}

void EditBox::setLabelColor(QColor colour)
{
    QPalette palette = label_->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    label_->setPalette(palette);
}
