/*
 * Builds an address editor from four line edits that share one validator, joining their texts with
 * dots for reading and splitting a string over them for writing. A text change in any field emits
 * sigChangeStr with the whole address.
 */
#include "widgets/IPAddressEdite.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

IPAddressEdite::IPAddressEdite(QWidget* parent) : QWidget(parent)
{
    installEventFilter(this);
    auto* validator = new QIntValidator(0, 255, this);
    // Taken by reference so that the new pointers land in fields_, which has no initial values.
    for (QLineEdit*& field : fields_) {
        field = new QLineEdit(this);
        field->installEventFilter(this);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        field->setMaxLength(3);
        connect(field, &QLineEdit::textChanged, this, [this] { emit sigChangeStr(getAddress()); });
    }
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setStyleSheet(QStringLiteral("color:white;font-size:38px;"));
            layout->addWidget(dot);
        }
        layout->addWidget(fields_[i]);
    }
}

bool IPAddressEdite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Period) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QString());
        // Sent to the widget itself, whose base class turns Tab into a focus move. This filter
        // sees the Tab too, but lets it pass.
        QCoreApplication::sendEvent(this, &tab);
    }
    return QWidget::eventFilter(watched, event);
}

QString IPAddressEdite::getAddress() const
{
    QStringList parts;
    for (QLineEdit* field : fields_)
        parts << field->text();
    const QString address = parts.join(QLatin1Char('.'));
    // Only four empty fields read as zeros; a partly filled address keeps its gaps.
    return address == QLatin1String("...") ? QStringLiteral("0.0.0.0") : address;
}

void IPAddressEdite::setAddress(QString address)
{
    QStringList parts = address.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Empty parts are dropped before the count, so a string with one octet missing has three parts
    // and sets all fields to 0.
    if (parts.size() != 4)
        parts = QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    for (int i = 0; i < 4; ++i)
        fields_[i]->setText(parts[i]);
}

void IPAddressEdite::setReadOnly(bool readOnly)
{
    for (QLineEdit* field : fields_)
        field->setReadOnly(readOnly);
}
