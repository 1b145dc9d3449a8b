/*
 * Ties line edits to two shared on-screen pads that are created on demand. Focus events set or
 * clear the main window's current edit, and losing focus hides the pads. A mouse release opens the
 * pad chosen by the flags, at the parent and position worked out by padParent. Every text change
 * also runs through SlotRange, which rewrites numbers once both bounds are set.
 */
#include "widgets/Edit.h"

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/C_Type_COM.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumCharInput.h"
#include "widgets/NumberInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include <limits>

bool ensureKitPads()
{
    bool created = false;
    if (!gpNumPad) {
        gpNumPad = new NumberInput(nullptr);
        created = true;
    }
    if (!gpNumCharPad) {
        gpNumCharPad = new NumCharInput(nullptr);
        created = true;
    }
    return created;
}

Edit::Edit(int flags, QWidget* parent, int style) : QLineEdit(parent), flags_(flags)
{
    if (style == 1)
        C_Type_COM::setTxtQss(this, C_Type_COM::Color_Blue);
    // Connected for every edit, but the slot returns at once until setRange has given both bounds.
    connect(this, &QLineEdit::textChanged, this, &Edit::SlotRange);
}

Edit::~Edit()
{
    // The pads must never be left typing into a destroyed edit.
    if (ViZiDorivoBase* w = ViZiDorivoBase::instance()) {
        // Another edit may be current by now, so only a pointer to this one is cleared.
        if (w->currentEdit == this)
            w->currentEdit = nullptr;
    }
}

int Edit::value() const
{
    bool ok = false;
    // Empty text, other non-numbers and numbers outside the int range all read as 0.
    const int v = text().toInt(&ok, 10);
    return ok ? v : 0;
}

double Edit::valueToDouble() const
{
    bool ok = false;
    const double v = text().toDouble(&ok);
    return ok ? v : 0.0;
}

void Edit::setValue(int value)
{
    setText(QString::number(value));
}

void Edit::setValue(double value)
{
    // Six significant digits are kept, so 1234567.0 is shown as "1.23457e+06".
    setText(QString::number(value, 'g', 6));
}

void Edit::setRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
}

void Edit::init()
{
    setText(QString());
}

void Edit::addValue(QString key, bool replace)
{
    const QByteArray bytes = key.toLatin1();
    if (bytes.isEmpty())
        return;
    const QString ch(QChar(QLatin1Char(bytes.at(0))));
    setText(replace ? ch : text() + ch);
    // setText() has already run the clamp, which may have changed the length, so the text is read
    // again here.
    setCursorPosition(text().length());
}

void Edit::deleteValue(bool& emptied)
{
    QString t = text();
    if (!t.isEmpty()) {
        t.chop(1);
        setText(t);
    }
    // The flag is set but never reset here, so the caller has to start it as false. An edit that
    // was already empty sets it too.
    if (t.isEmpty())
        emptied = true;
    setCursorPosition(text().length());
}

void Edit::SlotRange(QString text)
{
    // One missing bound switches the whole clamp off, and -1 cannot serve as a real bound.
    if (lower_ == -1 || upper_ == -1)
        return;
    if (upper_ < lower_)
        std::swap(lower_, upper_);
    bool ok = false;
    qint64 v = text.toLongLong(&ok, 10);
    if (!ok) {
        // A digit string too long for any integer type still names a number
        // beyond either bound.
        static const QRegularExpression digits(QStringLiteral("^\\s*([+-]?)\\d+\\s*$"));
        // Empty text or a lone sign is not a number and stays as typed.
        const QRegularExpressionMatch m = digits.match(text);
        if (!m.hasMatch())
            return;
        // The extreme qint64 stands in for the unreadable number, and qBound then turns it into
        // the nearer bound.
        v = m.captured(1) == QLatin1String("-") ? std::numeric_limits<qint64>::min()
                                                : std::numeric_limits<qint64>::max();
    }
    // With bounds 0 and 255, "256" becomes "255" and "007" becomes "7". Changing the text
    // re-enters this slot, but the second pass sets the same text, for which QLineEdit emits
    // nothing, so the recursion ends.
    setText(QStringLiteral("%1").arg(qBound<qint64>(lower_, v, upper_)));
}

bool Edit::event(QEvent* event)
{
    // An event that had to create a pad gets only the base handling; none of the cases below run
    // for it.
    if (ensureKitPads())
        return QLineEdit::event(event);

    ViZiDorivoBase* w = ViZiDorivoBase::instance();
    switch (event->type()) {
    case QEvent::FocusIn:
        if (echoMode() == QLineEdit::Password) {
            setText(QString());
            clearFocus();
            setPlaceholderText(tr_id(125));
        }
        // Must stay after the password branch: clearFocus() delivers a FocusOut to this same
        // handler, which sets currentEdit to null. Assigned here, it is valid again when the mouse
        // release arrives.
        if (w)
            w->currentEdit = this;
        break;
    case QEvent::FocusOut:
        if (w)
            w->currentEdit = nullptr;
        if (gpNumPad)
            gpNumPad->hide();
        if (gpNumCharPad)
            gpNumCharPad->hide();
        break;
    case QEvent::MouseButtonRelease:
        // Without a main window or a current edit, a touch opens no pad.
        if (w && w->currentEdit)
            openPad();
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void Edit::openPad()
{
    QWidget* pad = nullptr;
    if (flags_ & UseKeyboard) {
        pad = gpNumCharPad;
    } else {
        gpNumPad->eraseAll();
        pad = gpNumPad;
    }
    if (!pad)
        return;
    QPoint position;
    QWidget* parent = padParent(&position, pad->size());
    // setParent() hides the widget, so show() has to come after it.
    pad->setParent(parent);
    pad->move(position);
    pad->show();
    pad->raise();
    if (parent)
        pad->activateWindow();
}

QWidget* Edit::padParent(QPoint* position, const QSize& padSize) const
{
    QWidget* parent = parentWidget();
    QWidget* grand = parent ? parentWidget()->parentWidget() : nullptr;
    QWidget* great = grand ? grand->parentWidget() : nullptr;

    QWidget* chosen = parent;
    int x = pos().x();
    int y = pos().y();
    bool netRule = false;
    // If the requested ancestor or dialog does not exist, the direct parent is kept. Offsets add
    // up on the way: an edit at (10, 20) in a parent at (100, 200) lies at (110, 220) in the
    // grandparent.
    if ((flags_ & PadInGrandparent) && grand) {
        chosen = grand;
        x += parent->x();
        y += parent->y();
    } else if ((flags_ & PadInGreatGrandparent) && great) {
        chosen = great;
        x += parent->x() + grand->x();
        y += parent->y() + grand->y();
    } else if ((flags_ & PadInNetDialog) && gpNetDialog) {
        chosen = gpNetDialog.data();
        const QPoint p = chosen->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
        x = p.x();
        y = p.y();
        netRule = true;
    }
    if (!chosen) {
        // A top-level edit: the pad opens as a window of its own on the screen.
        const QPoint p = mapToGlobal(QPoint(0, 0));
        x = p.x();
        y = p.y();
    }

    const int editH = height();
    const int padW = padSize.width();
    const int padH = padSize.height();
    y += editH + 5;
    if (netRule) {
        // y already includes the edit's height and the gap of 5, so this puts the pad's bottom
        // edge 5 pixels above the edit.
        if (!(y + padH < gShowH - 49))
            y = y - editH - padH - 10;
    } else {
        const int parentW = chosen ? chosen->width() : gShowW;
        const int parentH = chosen ? chosen->height() : gShowH;
        // A pad 300 wide at x 600 in a parent 800 wide moves left to 500.
        if (x + padW > parentW)
            x = parentW - padW;
        if (!(y + padH < gShowH - 49))
            y = y - padH - 45;
        // Comes last, so staying within the parent's bottom edge wins over the placement chosen
        // above.
        if (y + padH > parentH)
            y = parentH - padH;
    }
    *position = QPoint(x, y);
    return chosen;
}

void Edit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Period) {
        emit sig_Dot();
    } else if (event->key() == Qt::Key_Return) {
        if (gpNumCharPad && gpNumCharPad->isVisible()) {
            gpNumCharPad->HideUpdate();
        } else if (gpNumPad && gpNumPad->isVisible()) {
            gpNumPad->HideUpdate();
        } else {
            // Stands in for a touch: event() handles it like a real release and opens the pad.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(this, &release);
        }
    }
    // The base class still receives the key, so a period is typed into this edit after sig_Dot has
    // been handled.
    QLineEdit::keyPressEvent(event);
}
