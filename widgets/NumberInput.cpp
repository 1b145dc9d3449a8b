/*
 * Types digits into the main window's current edit through its addValue and deleteValue.
 * replaceNext_ goes along with each digit: it starts true, a typed digit clears it and eraseAll
 * sets it again. showEvent picks the digit order from the edit's echo mode, so currentEdit has to
 * be set before the pad is shown. HideUpdate hides the pad, then either signals the password box
 * or takes the focus off the edit.
 */
#include "widgets/NumberInput.h"

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/PasswordBox.h"

#include <QButtonGroup>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <numeric>

namespace {
Edit* currentEdit()
{
    ViZiDorivoBase* w = ViZiDorivoBase::instance();
    return w ? w->currentEdit : nullptr;
}
} // namespace

// The slots are filled with 0 to 9 and shuffled in place, so each digit occurs exactly once.
std::vector<int> genRandomNumber(QRandomGenerator& generator)
{
    std::vector<int> digits(10);
    std::iota(digits.begin(), digits.end(), 0);
    std::shuffle(digits.begin(), digits.end(), generator);
    return digits;
}

std::vector<int> genRandomNumber()
{
    return genRandomNumber(*QRandomGenerator::global());
}

void paintPadFace(QWidget* pad, QPaintEvent* event)
{
    QPainter painter(pad);
    painter.fillRect(event->rect(), QColor(255, 251, 240, 200));
    painter.setPen(QColor(QStringLiteral("#191532")));
    // One less than the size, because a one-pixel outline reaches one pixel beyond the given width
    // and height.
    painter.drawRect(0, 0, pad->width() - 1, pad->height() - 1);
}

NumberInput::NumberInput(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 427, 230);

    group_ = new QButtonGroup(this);
    for (int i = 0; i < 10; ++i) {
        // Ids 0 to 8 show 1 to 9 and id 9 shows 0. With four keys to a row, id 9 lands at 111,
        // 157, and backspace and Confirm fill the rest of that row.
        auto* key = new ColorButton(QString::number((i + 1) % 10), this, 3);
        key->setGeometry(5 + 106 * (i % 4), 5 + 76 * (i / 4), 100, 70);
        key->setFocusPolicy(Qt::NoFocus);
        group_->addButton(key, i);
        digits_[i] = key;
    }
    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setGeometry(323, 157, 100, 70);
    confirm_->setFocusPolicy(Qt::NoFocus);
    backspace_ = new ColorButton(tr_id(157), this, 3);
    backspace_->setGeometry(217, 157, 100, 70);
    backspace_->setFocusPolicy(Qt::NoFocus);

    connect(group_, &QButtonGroup::idClicked, this, &NumberInput::setContent);
    connect(confirm_, &QPushButton::clicked, this, &NumberInput::HideUpdate);
    connect(backspace_, &QPushButton::clicked, this, &NumberInput::eraseContent);
    // Connects a re-created pad to the password boxes that already exist.
    PasswordBox::connectPad(this);
    hide();
}

NumberInput::~NumberInput()
{
    if (gpNumPad == this)
        gpNumPad = nullptr;
}

void NumberInput::setContent(int id)
{
    Edit* edit = currentEdit();
    if (!edit || id < 0 || id > 9)
        return;
    // Passes the label, not the id, because a shuffled pad has no fixed link between the two.
    edit->addValue(digits_[id]->text(), replaceNext_);
    replaceNext_ = false;
}

void NumberInput::eraseContent()
{
    if (Edit* edit = currentEdit())
        edit->deleteValue(replaceNext_);
}

void NumberInput::eraseAll()
{
    if (Edit* edit = currentEdit()) {
        edit->setText(QString());
        edit->setCursorPosition(0);
    }
    replaceNext_ = true;
}

void NumberInput::HideUpdate()
{
    if (isVisible()) {
        hide();
        if (ViZiDorivoBase* w = ViZiDorivoBase::instance())
            w->update();
    }
    // While the shared password box is up, Confirm submits the password and
    // leaves the focus as it is.
    if (gpPasswordBox && gpPasswordBox->isVisible()) {
        emit chkpassword();
        return;
    }
    if (Edit* edit = currentEdit())
        edit->clearFocus();
}

void NumberInput::paintEvent(QPaintEvent* event)
{
    paintPadFace(this, event);
}

void NumberInput::showEvent(QShowEvent* event)
{
    Edit* edit = currentEdit();
    if (edit && edit->echoMode() == QLineEdit::Password) {
        // Drawn anew on each show. If the order starts 7, 2, the first key shows and types 7 and
        // the second 2.
        const std::vector<int> order = genRandomNumber();
        for (int i = 0; i < 10; ++i)
            digits_[i]->setText(QString::number(order[size_t(i)]));
    } else {
        // Undoes the shuffled labels that an earlier password entry may have left.
        for (int i = 0; i < 10; ++i)
            digits_[i]->setText(QString::number((i + 1) % 10));
    }
    QWidget::showEvent(event);
}
