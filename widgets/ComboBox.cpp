#include "widgets/ComboBox.h"

#include <QEvent>
#include <QListView>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    list_ = new QListView(this);
    setView(list_);
}

void ComboBox::setItemHeight(int height)
{
    setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item{height:%1px;}").arg(height)
                  + QStringLiteral("QComboBox::tab-bar{border-width:0px;}"));
}

void ComboBox::setItemWidth(int width)
{
    if (list_)
        list_->setFixedWidth(width);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress)
        emit clicked();
    return QComboBox::eventFilter(watched, event);
}
