/*
 * Checks a typed password and, for a login, records the outcome in the main window's loginLevel.
 * The pad's Confirm, the box's own button and submitEntry lead to accept, which closes the box on
 * a match and otherwise leaves it open through refuse. Live boxes are kept in a list so that a pad
 * created later can be connected to them. SlotTextChanged and failedMark_ choose the placeholder
 * of an empty field.
 */
#include "widgets/PasswordBox.h"

#include "platform/Clock.h"
#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"
#include "widgets/BoxPainting.h"
#include "widgets/BoxResponder.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/KitGlobals.h"
#include "widgets/NumberInput.h"

#include <QList>
#include <QPainter>

namespace {
constexpr int kFailedMark = 2;

QList<PasswordBox*>& liveBoxes()
{
    static QList<PasswordBox*> boxes;
    return boxes;
}
} // namespace

PasswordBox::PasswordBox(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    BoxPainting::centre(this);

    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setGeometry(100, height() - 150, 220, 100);
    connect(confirm_, &QPushButton::clicked, this, &PasswordBox::accept);
    cancel_ = new ColorButton(tr_id(124), this, 3);
    cancel_->setGeometry(width() - 320, height() - 150, 220, 100);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    field_ = new Edit(5, this, 1);
    field_->setEchoMode(QLineEdit::Password);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(27);
    field_->setFont(font);
    field_->setGeometry(kFieldLeft, 70, gLan == 3 ? 420 : 350, 50);
    connect(field_, &QLineEdit::textChanged, this, &PasswordBox::SlotTextChanged);

    // The box joins the list before ensureKitPads runs, or a pad created there would miss it.
    // connectPad then covers a pad that already existed.
    liveBoxes().append(this);
    ensureKitPads();  // a new pad connects itself to every live box
    connectPad(gpNumPad);
    hide();
}

PasswordBox::~PasswordBox()
{
    // Keeps connectPad from reaching a destroyed box.
    liveBoxes().removeAll(this);
}

void PasswordBox::connectPad(NumberInput* pad)
{
    if (!pad)
        return;
    // The same pad can pass through here again for each new box. UniqueConnection prevents a
    // second link, which would run accept twice for one Confirm.
    for (PasswordBox* box : liveBoxes())
        connect(pad, &NumberInput::chkpassword, box, &PasswordBox::onPadConfirm, Qt::UniqueConnection);
}

void PasswordBox::onPadConfirm()
{
    // Only the box on the screen takes the pad's Confirm; hidden boxes keep
    // their state.
    if (isVisible())
        accept();
}

QString PasswordBox::serviceCode(const QDateTime& now, bool protectedMode)
{
    const QString code = QStringLiteral("5917");
    return protectedMode ? code + now.toString(QStringLiteral("MMddhh")) : code;
}

QString PasswordBox::userPassword() const
{
    return gpWPara ? gpWPara->passwordText() : QString();
}

void PasswordBox::submitEntry(const QString& entry)
{
    field_->setText(entry);
    accept();
}

int PasswordBox::exec()
{
    BoxResponder* responder = BoxResponder::installed();
    if (!responder)
        return QDialog::exec();
    setResult(0);
    show();
    const QString kind = QString::fromLatin1(metaObject()->className());
    // Submitted with the box still visible, as after a refused entry, asks the responder again.
    // Any other answer ends the loop and, if the box is still up, becomes its result.
    while (isVisible()) {
        const int answer = responder->answer(this, kind, QString());
        if (answer != BoxResponder::Submitted) {
            if (isVisible())
                done(answer);
            break;
        }
    }
    return result();
}

void PasswordBox::accept()
{
    const QString entry = field_->text();
    const QDateTime now = Clock::instance().now();
    // Without a record userPassword returns an empty string; haveRecord keeps an empty entry from
    // matching it.
    const bool haveRecord = gpWPara != nullptr;
    const QString user = userPassword();
    const bool protectedMode = haveRecord && gpWPara->p(114) != 0;
    ViZiDorivoBase* w = ViZiDorivoBase::instance();

    // Tested before the login branches: while gisFacePsw is set, a match only switches the two
    // flags and closes the box, leaving loginLevel as it was.
    if (haveRecord && entry == user && gisFacePsw) {
        gisFacePsw = 0;
        gisFaceRecognize = 1;
        QDialog::accept();
        return;
    }
    if (entry == serviceCode(now, protectedMode)) {
        if (w)
            w->loginLevel = 2;
        grant();
        return;
    }
    if (haveRecord && entry == user) {
        if (w)
            w->loginLevel = 1;
        grant();
        return;
    }
    if (w)
        w->loginLevel = 0;
    refuse();
}

void PasswordBox::grant()
{
    failedMark_ = 0;
    // Calls the base class directly, because this class's accept would check the entry again.
    QDialog::accept();
}

void PasswordBox::refuse()
{
    // Set before the text is cleared, because setText runs SlotTextChanged at once and that reads
    // the mark. An already empty field sends no signal, so the placeholder is also set directly
    // below.
    failedMark_ = kFailedMark;
    field_->setText(QString());
    field_->setPlaceholderText(tr_id(357));
}

// The first emptying after a refusal shows text 357 and uses up the mark; when the field is
// emptied again later, text 125 returns.
void PasswordBox::SlotTextChanged(QString text)
{
    if (!text.isEmpty()) {
        field_->setPlaceholderText(QString());
    } else if (failedMark_ == kFailedMark) {
        field_->setPlaceholderText(tr_id(357));
        failedMark_ = 0;
    } else {
        field_->setPlaceholderText(tr_id(125));
    }
}

void PasswordBox::mouseReleaseEvent(QMouseEvent* event)
{
    ensureKitPads();
    gpNumPad->HideUpdate();
    QDialog::mouseReleaseEvent(event);
}

QRect PasswordBox::captionRect(int language)
{
    return QRect(language == 3 ? 45 : 95, 75, 200, 40);
}

QSize PasswordBox::captionRoom(int language)
{
    const QRect r = captionRect(language);
    // The caption may use its 200 pixels only as far as the field's left edge. Language 3 starts
    // at 45 instead of 95, which gains 50 pixels before the field.
    return QSize(qMin(r.width(), kFieldLeft - r.left()), r.height());
}

TextSlots PasswordBox::textSlots()
{
    TextSlot caption;
    caption.where = QStringLiteral("password box: caption");
    for (int lang = 0; lang < 4; ++lang)
        caption.room[lang] = captionRoom(lang);
    caption.pixelSize.fill(BoxPainting::kTextPixelSize);
    caption.ids = {356};
    return {ColorButton::textSlot(QStringLiteral("password box: buttons"), QSize(220, 100), 3, {121, 124}), caption};
}

void PasswordBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxPainting::begin(painter, this, Qt::yellow);
    BoxPainting::drawText(painter, captionRect(gLan), Qt::AlignLeft | Qt::AlignVCenter, tr_id(356), captionRoom(gLan));
    BoxPainting::frame(painter, this);
}

void PasswordBox::showEvent(QShowEvent* event)
{
    // 0 is QDialog::Rejected, so the result of an earlier showing does not carry over.
    setResult(0);
    BoxPainting::centre(this);
    field_->setText(QString());
    field_->setPlaceholderText(tr_id(125));
    QDialog::showEvent(event);
}

void PasswordBox::hideEvent(QHideEvent* event)
{
    if (ViZiDorivoBase* w = ViZiDorivoBase::instance()) {
        if (w->currentEdit) {
            // The focus is cleared while the pointer is still set. The pointer is reset before
            // HideUpdate, which then finds no edit to act on.
            w->currentEdit->clearFocus();
            w->currentEdit = nullptr;
        }
    }
    if (gpNumPad)
        gpNumPad->HideUpdate();
    // A face-login fallback that ends without success must not leave the
    // fallback armed: the next correct password would only verify the
    // operator instead of logging in. The face login arms it again itself.
    if (this == gpPasswordBox && result() != QDialog::Accepted && gisFacePsw)
        gisFacePsw = 0;
    QDialog::hideEvent(event);
}
