/*
 * Asks the user to confirm or cancel a message of any length: the text wraps inside a scroll area,
 * with the two buttons below it and a close button laid over the corner. The caller reads the
 * answer from the dialog's result, which is 1 for OK, 0 for Cancel or Escape and -1 for the close
 * button.
 */
#include "widgets/CComp_SimpMsgBox.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CComp_SimpMsgBox::CComp_SimpMsgBox(const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);

    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Created without a parent because the scroll area takes ownership in setWidget() below.
    auto* message = new QLabel(text);
    message->setMinimumSize(400, 200);
    message->setMaximumWidth(800);
    message->setMargin(5);
    message->setAlignment(Qt::AlignCenter);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Takes effect because the QLabel rule in the dialog's sheet names no font; a font size added
    // there would override it.
    QFont font(QStringLiteral("simsun"));
    font.setPointSize(15);
    message->setFont(font);
    message->setWordWrap(true);

    auto* scroll = new QScrollArea(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(400, 200);
    scroll->setMaximumSize(800, 800);
    // Lets the label follow the width of the viewport, so that long text wraps and grows
    // downwards. The horizontal bar is off, so text beyond the width could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setWidget(message);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea{background-color:white;border:0px;}"
        "QScrollBar:vertical{background:white;padding-top:40px;padding-bottom:0px;padding-left:0px;padding-right:0px;"
        "solid #d7d7d7;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#949494;}"
        "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // Ties the dialog's smallest and largest size to those of its contents, so the limits set on
    // the scroll area also bound the dialog.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Not part of the layout. It is created after the other children and so lies on top of the
    // scroll area; 360 + 40 px puts its right edge at the 400 px minimum width.
    auto* close = new QPushButton(QIcon(QStringLiteral(":/fork.png")), QString(), this);
    close->setGeometry(360, 0, 40, 40);
    // A code of its own lets a caller tell closing from Cancel; one that only tests for acceptance
    // treats both alike.
    connect(close, &QPushButton::clicked, this, [this]() { done(-1); });

    setStyleSheet(QStringLiteral("QDialog{outline:0px;border:none;background-color:rgb(110,110,110);}"
                                 "QLabel{color:black;background-color:white;min-height:200px}"
                                 "QPushButton{outline:0px;border:none;font-size:15px;height:50px;color:black;"
                                 "background-color:white;}"
                                 "QPushButton:hover{background-color:#FFC107;}"
                                 "QPushButton:!hover{background-color:white;}"));
}
