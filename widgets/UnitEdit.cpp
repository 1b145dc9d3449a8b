/*
 * Builds a line edit whose unit label is moved by hand each time the text changes, so it keeps
 * close to the centred number. Without a unit no label exists and the label code does nothing. The
 * two static helpers hold no state: one turns a key press into a new value, the other turns a
 * stored value into text.
 */
#include "widgets/UnitEdit.h"

#include <QHBoxLayout>
#include <QLabel>

#include <limits>

namespace {
constexpr int kUnitCharWidth = 27;
} // namespace

UnitEdit::UnitEdit(int flags, const QString& unit, QWidget* parent) : Edit(flags, parent, 1)
{
    if (!unit.isEmpty()) {
        unitLabel_ = new QLabel(unit, this);
        unitLabel_->setFixedSize(unit.length() * kUnitCharWidth + 10, 50);
        QFont font(QStringLiteral("wqy-microhei"));
        font.setPixelSize(27);
        unitLabel_->setFont(font);
        unitLabel_->setAlignment(Qt::AlignCenter);

        // The right text margin equals the label's width, so the number is centred in the space
        // left of it.
        const QMargins m = textMargins();
        setTextMargins(m.left(), m.top(), unitLabel_->width(), m.bottom());

        auto* layout = new QHBoxLayout(this);
        layout->addStretch();
        layout->addWidget(unitLabel_);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        connect(this, &QLineEdit::textChanged, this, &UnitEdit::ChangeLabelP);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
}

void UnitEdit::ChangeLabelP(QString text)
{
    if (!unitLabel_)
        return;
    // Half the text's estimated width shifts the label right of centre: box 200, label 37, two
    // characters give (200 - 37 + 27) / 2 = 95.
    const int x = (width() - unitLabel_->width() + kUnitCharWidth * text.length() / 2) / 2;
    unitLabel_->move(x, 1);
}

void UnitEdit::focusOutEvent(QFocusEvent* event)
{
    emit focusOut();
    Edit::focusOutEvent(event);
}

int UnitEdit::appendDigit(int value, const QString& key, bool replace)
{
    bool ok = false;
    const qint64 digit = key.toInt(&ok, 10);
    // A key that is not a number counts as 0, so it still shifts the value: 12 becomes 120.
    const qint64 d = ok ? digit : 0;
    // 64-bit arithmetic lets the product exceed int before the clamp.
    const qint64 next = replace ? d : qint64(value) * 10 + d;
    return int(qBound<qint64>(std::numeric_limits<int>::min(), next, std::numeric_limits<int>::max()));
}

bool UnitEdit::displayText(int value, int type, int divisor, QString* text)
{
    if (type == 0) {
        *text = QString::number(value);
        return true;
    }
    // A divisor below 1 counts as 1, which avoids division by zero; 1234 with divisor 100 gives
    // 12.34.
    if (type == 2) {
        *text = QString::number(double(value) / double(qMax(1, divisor)), 'g', 6);
        return true;
    }
    // The caller's text is left untouched here.
    return false;
}
