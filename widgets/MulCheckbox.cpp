#include "widgets/MulCheckbox.h"

#include <QCheckBox>
#include <QListWidget>
#include <QStyledItemDelegate>

MulCheckbox::MulCheckbox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new QStyledItemDelegate(this));
    // Created as a child of the box's parent; becoming the view moves it into the popup.
    list_ = new QListWidget(parent);
    setModel(list_->model());
    setView(list_);
}

void MulCheckbox::addChkItem(const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(list_);
    auto* box = new QCheckBox(text);
    box->setFixedWidth(200);
    box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    list_->addItem(item);
    list_->setItemWidget(item, box);
}
