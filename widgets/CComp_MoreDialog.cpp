/*
 * Stacks a title, a message area and a growing column of buttons in a frameless dialog of fixed
 * width. The caller adds the choices with addBtn() and connects to sigClick before running the
 * dialog, because every choice ends it with the same accepted result.
 */
#include "widgets/CComp_MoreDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CComp_MoreDialog::CComp_MoreDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setFixedWidth(500);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("background-color:gray;"));

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(60);
    titleBar->setStyleSheet(
        QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px;padding: 5px, 0px, 0px, 0px;"));
    title_ = new QLabel(title, titleBar);
    title_->setFixedHeight(60);

    message_ = new QLabel(this);
    message_->setStyleSheet(QStringLiteral("color:white;font-size:25px;"));
    message_->setFixedHeight(150);
    message_->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(message_);
    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(2);
    layout->addLayout(buttons_);
}

// The height follows from the number of choices: three take 3 * 40 + 2 * 2 = 124 px, which with
// the 60 px title and 150 px message makes 334. Two choices with equal text cannot be told apart
// by the receiver.
void CComp_MoreDialog::addBtn(const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setFixedSize(500, 40);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:15px;height:25px;color:white;background-color:#3498DB;"
        "text-align:left;padding-left: 5px;}"
        "QPushButton:hover{background-color:#FFC107;color:#3498DB;}"
        "QPushButton:!hover{background-color:#3498DB;color:white;}"));
    connect(button, &QPushButton::clicked, this, [this, button]() {
        // Emitted before accept(), so a directly connected slot runs before the dialog closes.
        emit sigClick(button->text());
        accept();
    });
    buttons_->addWidget(button);
}
