/*
 * Lays out 37 character keys, numbered by id in one button group, plus four command keys. A key's
 * label is also its data: applySet relabels ids 11 to 36, and setContent types what the pressed
 * key shows. Typing and erasing look up the main window's current edit afresh and do nothing
 * without one, so the pad stores no pointer to an edit.
 */
#include "widgets/NumCharInput.h"

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumberInput.h"

#include <QButtonGroup>

namespace {
// Rows 1 to 3 (ids 11 to 36) in each key set; row 0 never changes.
const char kRow0[] = "1234567890_";
// Each set needs 26 characters, one for each id from 11 to 36, since applySet indexes it with id -
// 11.
const char kLower[] = "qwertyuiopasdfghjklzxcvbnm";
const char kUpper[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
const char kPunct[] = "-=[]\\;',./@#$%^?*()`~!{}:\"";

struct Row {
    int first;
    int count;
    int x;
    int y;
};
// The counts must add up to kCharKeys: 11 + 10 + 9 + 7 = 37. Keys step by 70, so the last row ends
// at 106 + 6 * 70 + 65 = 591, left of backspace at 605.
const Row kRows[4] = {{0, 11, 10, 10}, {11, 10, 42, 80}, {21, 9, 62, 150}, {30, 7, 106, 220}};

Edit* currentEdit()
{
    ViZiDorivoBase* w = ViZiDorivoBase::instance();
    return w ? w->currentEdit : nullptr;
}
} // namespace

NumCharInput::NumCharInput(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    // Neither the pad nor its keys accept the focus, so a press leaves it with the edit being
    // typed into.
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 785, 295);

    group_ = new QButtonGroup(this);
    for (const Row& row : kRows) {
        for (int c = 0; c < row.count; ++c) {
            const int id = row.first + c;
            const QChar ch = QLatin1Char(id < 11 ? kRow0[id] : kLower[id - 11]);
            auto* key = new ColorButton(QString(ch), this, 3);
            key->setGeometry(row.x + 70 * c, row.y, 65, 65);
            key->setFocusPolicy(Qt::NoFocus);
            group_->addButton(key, id);
            keys_[id] = key;
        }
    }
    const int w = width();
    toggle_ = new ColorButton(tr_id(441), this, 3);
    toggle_->setGeometry(w - 90, 150, 80, 65);
    caps_ = new ColorButton(tr_id(158), this, 3);
    caps_->setGeometry(10, 220, 80, 65);
    backspace_ = new ColorButton(tr_id(157), this, 3);
    backspace_->setGeometry(w - 180, 220, 80, 65);
    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setGeometry(w - 90, 220, 80, 65);
    for (ColorButton* key : {toggle_, caps_, backspace_, confirm_})
        key->setFocusPolicy(Qt::NoFocus);

    connect(group_, &QButtonGroup::idClicked, this, &NumCharInput::setContent);
    connect(toggle_, &QPushButton::clicked, this, &NumCharInput::SlotChgChar_Punc);
    connect(caps_, &QPushButton::clicked, this, &NumCharInput::SlotCap);
    connect(backspace_, &QPushButton::clicked, this, &NumCharInput::eraseContent);
    connect(confirm_, &QPushButton::clicked, this, &NumCharInput::HideUpdate);
    hide();
}

NumCharInput::~NumCharInput()
{
    // Cleared only if it still points here, so destroying an old pad does not drop a newer one.
    if (gpNumCharPad == this)
        gpNumCharPad = nullptr;
}

void NumCharInput::applySet(KeySet set)
{
    set_ = set;
    const char* chars = set == UpperCase ? kUpper : set == Punctuation ? kPunct : kLower;
    for (int id = 11; id < kCharKeys; ++id) {
        keys_[id]->setText(QString(QLatin1Char(chars[id - 11])));
        keys_[id]->update();
    }
    toggle_->setText(tr_id(set == Punctuation ? 442 : 441));
    caps_->setText(tr_id(set == UpperCase ? 159 : 158));
    toggle_->update();
    caps_->update();
}

void NumCharInput::SlotChgChar_Punc()
{
    applySet(set_ == Punctuation ? LowerCase : Punctuation);
}

// Punctuation also leads to upper case from here; only upper case itself goes back to lower.
void NumCharInput::SlotCap()
{
    applySet(set_ == UpperCase ? LowerCase : UpperCase);
}

void NumCharInput::setContent(int id)
{
    Edit* edit = currentEdit();
    if (!edit || id < 0 || id >= kCharKeys)
        return;
    const QByteArray bytes = keys_[id]->text().toLatin1();
    if (bytes.isEmpty())
        return;
    // Appends at the end wherever the cursor was, then moves the cursor behind the new character.
    edit->setText(edit->text() + QChar(QLatin1Char(bytes.at(0))));
    edit->setCursorPosition(edit->text().length());
}

void NumCharInput::eraseContent()
{
    Edit* edit = currentEdit();
    if (!edit)
        return;
    QString t = edit->text();
    if (!t.isEmpty()) {
        t.chop(1);
        edit->setText(t);
    }
    edit->setCursorPosition(qMax(0, edit->text().length() - 1));
}

void NumCharInput::HideUpdate()
{
    if (!isVisible())
        return;
    hide();
    if (QWidget* p = parentWidget())
        p->update();
}

void NumCharInput::paintEvent(QPaintEvent* event)
{
    paintPadFace(this, event);
}

void NumCharInput::showEvent(QShowEvent* event)
{
    // Drops the set left over from the last use, so the pad opens in lower case.
    applySet(LowerCase);
    QWidget::showEvent(event);
}
