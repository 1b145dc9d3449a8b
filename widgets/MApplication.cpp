/*
 * Offers each event to a TouchGate first; an event the gate intercepts counts as handled and skips
 * Qt's normal dispatch.
 */
#include "widgets/MApplication.h"

#include "widgets/TextFit.h"
#include "widgets/TouchGate.h"

MApplication* MApplication::_instance = nullptr;

MApplication::MApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    TextFit::useInstalledKitFont();
    gate_ = new TouchGate(this);
    if (!_instance)
        _instance = this;
}

MApplication::~MApplication()
{
    if (_instance == this)
        _instance = nullptr;
}

bool MApplication::notify(QObject* receiver, QEvent* event)
{
    // gate_ is still null while the constructor sets up the font, so events delivered then go
    // straight to Qt.
    if (gate_ && gate_->intercept(receiver, event))
        return true;
    return QApplication::notify(receiver, event);
}

void MApplication::manualStopTscTimeup()
{
    if (gate_)
        gate_->manualStopTscTimeup();
}
