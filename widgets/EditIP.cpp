/*
 * Edits an IPv4 address as four fields of 0 to 255 with dots between them. A change in a field
 * emits textchange with the whole address rebuilt by getAddress, and a typed period moves on to
 * the next field. setAddress works the other way and spreads a dotted text over the fields.
 */
#include "widgets/EditIP.h"

#include "widgets/Edit.h"

#include <QHBoxLayout>
#include <QLabel>

EditIP::EditIP(const QString& title, int mode, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(80);
    QFont font(QStringLiteral("wenquanyi"));
    font.setPixelSize(30);
    QPalette yellow = palette();
    yellow.setColor(QPalette::WindowText, Qt::yellow);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    title_ = new QLabel(title, this);
    title_->setFont(font);
    title_->setPalette(yellow);
    title_->setFixedWidth(160);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout_->addWidget(title_, 10);

    // UseKeyboard is not set, so a touch opens the number pad. A field's grandparent is the parent
    // of this widget.
    const int flags = mode == 1 ? (Edit::PadInNetDialog | 0x01) : (Edit::PadInGrandparent | 0x01);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            dots_[i - 1] = new QLabel(QStringLiteral("."), this);
            dots_[i - 1]->setFont(font);
            dots_[i - 1]->setPalette(yellow);
            dots_[i - 1]->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            layout_->addWidget(dots_[i - 1], 0);
        }
        fields_[i] = new Edit(flags, this, 1);
        fields_[i]->setFont(font);
        fields_[i]->setFixedSize(80, 50);
        fields_[i]->setRange(0, 255);
        layout_->addWidget(fields_[i], 5);
        // The clamp was connected first, in Edit's constructor. Typing 256 therefore emits
        // textchange twice, both times with 255, since getAddress reads the fields afresh.
        connect(fields_[i], &QLineEdit::textChanged, this, [this]() { emit textchange(getAddress()); });
    }
    connect(fields_[0], &Edit::sig_Dot, this, &EditIP::SlotPressDot_0);
    connect(fields_[1], &Edit::sig_Dot, this, &EditIP::SlotPressDot_1);
    connect(fields_[2], &Edit::sig_Dot, this, &EditIP::SlotPressDot_2);
}

QString EditIP::getAddress() const
{
    QStringList parts;
    for (Edit* field : fields_) {
        QString t = field->text();
        // The period that moves the focus is still typed into the field being left, and the clamp
        // ignores "12." as it is not an integer.
        t.remove(QLatin1Char('.'));
        if (t.isEmpty())
            t = QStringLiteral("0");
        bool ok = false;
        t.toUInt(&ok, 10);
        parts << (ok ? t : QStringLiteral("0"));
    }
    return parts.join(QLatin1Char('.'));
}

void EditIP::setAddress(const QString& text)
{
    int index = 0;
    QString part;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('.')) {
            // Further dots do not advance the index, which keeps it within the four fields.
            if (index < 3)
                ++index;
            part.clear();
            continue;
        }
        part += ch;
        // Written after each character, so "192" goes in as "1", "19", "192", with a textchange
        // for each change. A part with no characters leaves its field as it was.
        fields_[index]->setText(part);
    }
}

void EditIP::startField(int i)
{
    fields_[i]->setText(QStringLiteral("0"));
    // Through Edit's focus handling this also hides an open pad and makes the new field the
    // current edit.
    fields_[i]->setFocus();
}

void EditIP::SlotPressDot_0() { startField(1); }
void EditIP::SlotPressDot_1() { startField(2); }
void EditIP::SlotPressDot_2() { startField(3); }
