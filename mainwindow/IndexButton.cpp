#include "mainwindow/IndexButton.h"

#include "mainwindow/ViZiDorivo.h"
#include "startup/Globals.h"

#include <QTimer>

IndexButton::IndexButton(ViZiDorivo* window) : QWidget(window)
{
    hideTimer = new QTimer(this);
    setGeometry(gShowW - 250, 0, 240, gShowH);
    Reset();
}

void IndexButton::ShowHide(int mode)
{
    if (mode == 0)
        setVisible(false);
    else if (mode == 1)
        setVisible(expanded);
}
