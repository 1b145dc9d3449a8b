/*
 * Paints a horizontal slider by hand and leaves the value itself to QAbstractSlider. The step
 * buttons, the number field and knob drags all go through setValueSaturated(), and setValue() then
 * holds the result within the range. A changed value comes back as valueChanged, which records the
 * knob again and asks for a repaint. resizeEvent() supplies the track measures from which
 * fillWidth() places the knob, and the mouse handlers test against that recorded knob.
 */
#include "widgets/Slider.h"

#include "startup/Globals.h"
#include "startup/ViZiDorivoBase.h"
#include "widgets/ColorButton.h"
#include "widgets/Edit.h"
#include "widgets/TextFit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {
void drawImage(QPainter& painter, const QRect& target, const QPixmap* pixmap)
{
    if (pixmap && !pixmap->isNull() && target.width() > 0 && target.height() > 0)
        painter.drawPixmap(target, *pixmap);
}
} // namespace

Slider::Slider(int minimum, int maximum, int pageStep, int value, QWidget* parent, const QString& name)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    setObjectName(name);
    setRange(minimum, maximum);
    setPageStep(pageStep);
    setValue(value);
    anchor_ = QPoint(-1, -1);

    add_ = new ColorButton(tr("+ 1"), this, 3);
    add_->resize(70, 41);
    add_->SetRepeat();
    sub_ = new ColorButton(tr("- 1"), this, 3);
    sub_->resize(70, 41);
    sub_->SetRepeat();
    connect(add_, &QPushButton::clicked, this, &Slider::Add);
    connect(sub_, &QPushButton::clicked, this, &Slider::Sub);

    field_ = new Edit(9, this, 1);
    // Zero width keeps the field invisible; it only carries text between the number pad and
    // SetText().
    field_->setGeometry(0, 0, 0, 60);
    connect(field_, &QLineEdit::textChanged, this, &Slider::SetText);
    connect(this, &QAbstractSlider::valueChanged, this, [this]() {
        recordKnob();
        update();
    });
}

void Slider::Reset(int minimum, int maximum, int pageStep, int value, const QString& name)
{
    setObjectName(name);
    setMinimum(minimum);
    setMaximum(maximum);
    setPageStep(pageStep);
    setValue(value);
    anchor_ = QPoint(-1, -1);
    // setValue() emits nothing when the value stays the same, but a new range still moves the
    // knob.
    recordKnob();
    update();
}

// Widened to 64 bits first, so a step beyond the largest int cannot overflow before it is bounded.
void Slider::Add() { setValueSaturated(qint64(value()) + 1); }
void Slider::Sub() { setValueSaturated(qint64(value()) - 1); }

void Slider::SetText(const QString& text)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    // Text that does not parse, an empty field included, counts as 0, which setValue() bounds to
    // the range: with 5..50 it ends at 5.
    setValueSaturated(ok ? qint64(qMin<qulonglong>(v, qulonglong(std::numeric_limits<int>::max()))) : 0);
}

void Slider::setValueSaturated(qint64 v)
{
    setValue(int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max())));
}

bool Slider::scalable() const
{
    return usableLength_ >= 1 && maximum() > minimum();
}

int Slider::fillWidth() const
{
    if (!scalable())
        return 0;
    // The differences are taken in 64 bits because a very wide range does not fit an int. Value 25
    // in 0..100 with 500 usable pixels gives 0.25 and a fill of 125.
    const float share = float(qint64(value()) - minimum()) / float(qint64(maximum()) - minimum());
    return int(std::floor(share * float(usableLength_)));
}

void Slider::recordKnob()
{
    knob_ = QRect(kTrackX + trackInset_ + fillWidth(), 3, 10, height() - 6);
}

void Slider::resizeEvent(QResizeEvent* event)
{
    const int w = width();
    const int h = height();
    // The 370 pixels are the 295 left of the track and 75 to its right, where the add button takes
    // the last 70. A width of 1000 gives a track of 630, an inset of 18 and 598 usable pixels.
    trackLength_ = w - 370;
    trackInset_ = int(std::floor(0.03 * trackLength_));
    usableLength_ = int(std::floor(0.95 * trackLength_));
    add_->move(w - 70, (h - 28) / 2 - 6);
    sub_->move(220, (h - 28) / 2 - 6);
    recordKnob();
    QAbstractSlider::resizeEvent(event);
}

void Slider::paintEvent(QPaintEvent*)
{
    const int h = height();
    QPainter painter(this);
    painter.setPen(Qt::green);
    // A name too long for its box is drawn smaller or wrapped, never cut.
    const QRect nameBox(0, 0, kNameWidth, h);
    const TextFit::Layout name = TextFit::fit(TextFit::kitFont(kNamePixelSize), objectName(), nameBox.size());
    painter.setFont(name.font);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | name.flags, objectName());
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(kNamePixelSize);
    painter.setFont(font);
    const QRect valueBox(135, 3, 80, h - 6);
    drawImage(painter, valueBox, gpPixmapEdit);
    painter.drawText(valueBox, Qt::AlignCenter, QString::number(value()));
    drawImage(painter, QRect(kTrackX, 3, trackLength_, h - 6), gpPixmapSliderd);
    const int k = fillWidth();
    drawImage(painter, QRect(kTrackX + trackInset_, 11, k, h - 22), gpPixmapSlideru);
    recordKnob();
    drawImage(painter, knob_, gpPixmapSlidert);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    const int x = int(std::lround(event->localPos().x()));
    const int y = int(std::lround(event->localPos().y()));
    // The grab area is wider than the knob: with the knob at 300 it covers 280 to 329. The height
    // of the press does not matter.
    if (scalable() && knob_.x() - 20 <= x && x <= knob_.x() + knob_.width() + 19)
        anchor_ = QPoint(x, y);
    else
        anchor_ = QPoint(-1, -1);
    event->accept();
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (anchor_.x() <= 0 || !scalable())
        return;
    const int x = int(std::lround(event->localPos().x()));
    const int y = int(std::lround(event->localPos().y()));
    const float dx = float(x - anchor_.x());
    const float raw = dx / float(usableLength_) * float(qint64(maximum()) - minimum());
    // The bound keeps the float within what qint64 can hold, and the cast drops the fraction. With
    // 500 usable pixels and 0..100, a move of 3 pixels is 0.6 and gives no step, while 6 pixels is
    // 1.2 and gives one.
    const qint64 steps = qint64(qBound(-1e12f, raw, 1e12f));
    if (steps == 0)
        return;
    setValueSaturated(qint64(value()) + steps);
    // The anchor moves only after a step was taken, so small movements of a slow drag add up
    // instead of being lost.
    anchor_ = QPoint(x, y);
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    anchor_ = QPoint(-1, -1);
    const int x = int(std::lround(event->localPos().x()));
    if (x < 135 || x > 214)
        return;
    // Tapping the value box opens the number pad for the hidden value field.
    // The field holds the value first, so that the pad emptying it always
    // starts the entry from the bottom of the range.
    {
        // Without the blocker, filling the field would come back through SetText() as a change of
        // value.
        const QSignalBlocker quiet(field_);
        field_->setText(QString::number(value()));
    }
    if (ViZiDorivoBase* w = ViZiDorivoBase::instance())
        w->currentEdit = field_;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() returns only after delivery, so the event can live on the stack; currentEdit is
    // set before it.
    QApplication::sendEvent(field_, &release);
}
