/*
 * Builds a fixed panel whose close click emits its signal before hiding, so the panel lives on and
 * can be shown again.
 */
#include "widgets/TextShowWidget.h"

#include <QIcon>
#include <QPushButton>
#include <QTextBrowser>

TextShowWidget::TextShowWidget(QWidget* parent) : QWidget(parent)
{
    textBrowser_ = new QTextBrowser(this);
    textBrowser_->setStyleSheet(QStringLiteral("font-size:15px;"));
    textBrowser_->setFixedSize(560, 300);

    // Created after the text view, so it is stacked above it in the corner they share: 500 plus 60
    // reaches the right edge at 560.
    closeButton_ = new QPushButton(this);
    closeButton_->setIcon(QIcon(QStringLiteral("./images/error.png")));
    closeButton_->setStyleSheet(QStringLiteral("outline:0px;border:none;background-color:rgba(110,110,110,0)"));
    closeButton_->move(500, 0);
    closeButton_->setFixedSize(60, 60);
    closeButton_->setIconSize(QSize(40, 40));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        emit sigHideWidget();
        hide();
    });

    setFixedSize(560, 300);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("outline:0px; border:2px solid #00BCD4"));
}
