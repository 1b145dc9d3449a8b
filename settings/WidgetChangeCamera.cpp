/*
 * Lets the operator assign a camera number to each slot. Every selector writes its choice straight
 * into the global gCamNO through SetCameraNO, and SlotOK accepts the assignment only when no
 * number occurs twice; it then hides the widget, calls SaveSN and has the settings screen run
 * SlotShutDown.
 */
#include "settings/WidgetChangeCamera.h"

#include "CameraCore/CameraSerialBinding.h"
#include "mainwindow/ViZiDorivo.h"
#include "settings/CameraSlotNumbers.h"
#include "settings/WizardParaWidget.h"
#include "startup/Globals.h"
#include "startup/SharedPictures.h"
#include "widgets/ColorButton.h"
#include "widgets/ComboBox.h"
#include "widgets/KitGlobals.h"
#include "widgets/WarnBox.h"

#include <QPainter>

namespace {

constexpr int kHeight = 560;
constexpr int kRowStep = 60;
constexpr int kRowTop = 10;
constexpr int kRowHeight = 50;
int screenWidth() { return gLan == 3 ? 750 : 550; }

QFont slotFont()
{
    QFont f(QStringLiteral("times"));
    f.setPixelSize(32);
    f.setWeight(2);
    return f;
}

} // namespace

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent) : QWidget(parent)
{
    InitCameraSlotNumbers();
    const int width = screenWidth();
    setGeometry(gShowW / 2 - width / 2, gShowH / 2 - kHeight / 2, width, kHeight);
    // Held between 0 and 8, the same upper limit that SetCameraNO sets for a slot.
    const int cameras = std::min(std::max(numCamera, 0), 8);
    for (int k = 0; k < cameras; ++k) {
        auto* box = new ComboBox(this);
        box->setFont(slotFont());
        box->setItemHeight(kRowHeight);
        box->setGeometry(gLan == 3 ? 375 : 360, kRowTop + kRowStep * k, 160, kRowHeight);
        for (int i = 1; i <= cameras; ++i)
            box->addItem(tr_id(394).arg(i), i - 1);
        // Selected before the signal is connected, so filling the box and this first choice do not
        // write to gCamNO.
        box->setCurrentIndex(k);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, k](int value) { SetCameraNO(k, value); });
        selectors_.push_back(box);
    }
    confirm_ = new ColorButton(tr_id(121), this, 3);
    confirm_->setGeometry(30, 490, width - 60, 50);
    connect(confirm_, &QPushButton::clicked, this, &WidgetChangeCamera::SlotOK);
}

void WidgetChangeCamera::SetCameraNO(int slot, int value)
{
    if (slot >= 0 && slot < 8)
        gCamNO[slot] = value;
}

void WidgetChangeCamera::SlotOK()
{
    const int cameras = std::min(numCamera, 8);
    // Compares each pair once and stops at the first clash, leaving the widget open. Numbers are
    // kept from 0 but shown from 1: with 0, 2, 2 the second and third slots clash and the warning
    // names 3.
    for (int i = 0; i < cameras; ++i)
        for (int j = i + 1; j < cameras; ++j)
            if (gCamNO[i] == gCamNO[j]) {
                if (gpWarnBox) {
                    gpWarnBox->setText(tr_id(361).arg(gCamNO[i] + 1));
                    gpWarnBox->exec();
                }
                return;
            }
    hide();
    SaveSN(0);
    if (gpWin)
        if (auto* settings = qobject_cast<WizardParaWidget*>(gpWin->settingsScreen))
            settings->SlotShutDown();
}

void WidgetChangeCamera::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SharedPictures::paintBackground(p, rect());
    p.setFont(slotFont());
    p.setPen(Qt::yellow);
    // Uses the row top and step of the selectors, which puts each label level with its box.
    for (int k = 0; k < selectorCount(); ++k)
        p.drawText(QRect(20, kRowTop + kRowStep * k, width() - 20, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   tr_id(395).arg(k + 1));
}

TextSlots WidgetChangeCamera::textSlots()
{
    // The width 490 is that of the confirm button in the narrower layout, 550 - 60.
    return {ColorButton::textSlot(QStringLiteral("camera-slot confirm"), QSize(490, 50), 3, {121})};
}
