/*
 * Combines an editable combo box with an event filter that the box installs on itself and on its
 * line edit, so both are handled in one place before their normal processing. The style sheet
 * depends on the height of the box and is therefore rebuilt on every resize.
 */
#include "widgets/CComp_EditComboBox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>

CComp_EditComboBox::CComp_EditComboBox(QWidget* parent) : QComboBox(parent)
{
    installEventFilter(this);
    setEditable(true);
    // This replaces the line edit that setEditable() created, so the filter on the edit has to be
    // installed afterwards.
    setLineEdit(new QLineEdit(this));
    setItemDelegate(new QStyledItemDelegate(this));
    lineEdit()->installEventFilter(this);
}

bool CComp_EditComboBox::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* edit = lineEdit();
    if (event->type() == QEvent::FocusIn && edit && (watched == this || watched == edit)) {
        edit->selectAll();
        edit->setFocus(Qt::OtherFocusReason);
        // A mouse press that brings the focus goes on to place the cursor, which clears the
        // selection. The zero timer selects again once that event is done, and is dropped if the
        // edit is destroyed first.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    if (watched == this) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QLatin1String("\r"))
            return true;
        // The press is only reported, not consumed, so the list still opens.
        if (event->type() == QEvent::MouseButtonPress)
            emit click();
    }
    return QComboBox::eventFilter(watched, event);
}

// The 4 px are the upper and lower 2 px borders: a height of 40 gives a drop-down and arrow of 36
// px.
QString CComp_EditComboBox::styleFor(int height)
{
    const QString side = QString::number(height - 4);
    QString sheet = QStringLiteral(
        "QComboBox {color:black;font-size:20px;padding: 0 5px 0 5px;background: #ffffff;border:1px solid "
        "#DCE4EC;border-radius: 4px;margin:0;combobox-popup:0;}"
        "QComboBox::drop-down{padding: 0px 3px 0px 3px;width: %1px;height: %1px;border-style:none;}"
        "QComboBox::down-arrow{width: %1px;height: %1px;image:url(:/go-down.png);}"
        "QComboBox:hover{border:2px solid #3498DB;}"
        "QComboBox:!hover{border:2px solid #DCE4EC;}"
        "QComboBox::drop-down:hover{background-color: #DCE4EC;}"
        "QComboBox::down-arrow:on{image: url(:/go-up.png);}"
        "QComboBox QAbstractItemView {border: 2px solid #3498DB;selection-background-color: #3498DB;}"
        "QComboBox QAbstractItemView::item:hover {color: white;background-color: #3498DB;"
        "selection-background-color: #3498DB;}"
        "QComboBox QAbstractItemView::item:!hover {color: black;background-color: white;"
        "selection-background-color: #3498DB;}");
    return sheet.replace(QLatin1String("%1"), side);
}

void CComp_EditComboBox::resizeEvent(QResizeEvent* event)
{
    // Replaces any sheet a caller has set on the box, so outside styling lasts only until the next
    // resize.
    setStyleSheet(styleFor(event->size().height()));
    QComboBox::resizeEvent(event);
}
