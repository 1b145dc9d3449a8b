#include "mainwindow/IndexButton.h"

#include "mainwindow/ViZiDorivo.h"
#include "startup/Globals.h"
#include "widgets/ColorButton.h"

#include <QTimer>

IndexButton::IndexButton(ViZiDorivo* window) : QWidget(window)
{
    hideTimer = new QTimer(this);
    setGeometry(gShowW - 250, 0, 240, gShowH);
    Reset();
}

TextSlots IndexButton::textSlots()
{
    // Multi-screen, Stop Detection, System Param, Resample, Area Settings,
    // statistics, Help, Mold snapshot, Pro snapshot, temperature waveform.
    return {ColorButton::textSlot(QStringLiteral("menu bar buttons"), buttonSize(), kButtonStyle,
                                  {126, 127, 215, 129, 130, 541, 111, 132, 131, 579})};
}

void IndexButton::ShowHide(int mode)
{
    if (mode == 0)
        setVisible(false);
    else if (mode == 1)
        setVisible(expanded);
}

void IndexButton::checkShowHide()
{
    if (expanded)
        return;
    expanded = true;
    ShowHide(1);
}
