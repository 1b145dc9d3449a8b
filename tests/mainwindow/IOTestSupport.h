#pragma once
// Shared pieces of the IO link tests: a parameter record installed as the
// live one with the link's globals reset; the log capture is the shared one.

#include "mainwindow/ControlPort.h"
#include "platform/PlatformPaths.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/LogCapture.h"

#include <QMutex>

#include <map>

// Installs a fresh WizardPara as gpWPara, resets the IO globals and the serial
// device pattern; everything is put back on destruction.
class IOGlobalsScope {
public:
    explicit IOGlobalsScope(const std::map<int, int>& params = {})
    {
        if (!pMutexIO)
            pMutexIO = new PriorityMutex;
        previous_ = gpWPara;
        gpWPara = &para;
        for (const auto& p : params)
            para.p(p.first) = p.second;
        gDataIn = 0;
        gInputRises = 0;
        gInputFalls = 0;
        gInputEdges.reset();
        gDataOut = 0;
        gisSafeDoorOpen = 0;
        gisFaceRecognize = 0;
        gisCOM = 0;
    }
    ~IOGlobalsScope()
    {
        gpWPara = previous_;
        gisFaceRecognize = 0;
        PlatformPaths::instance().resetToDefaults();
    }
    IOGlobalsScope(const IOGlobalsScope&) = delete;
    IOGlobalsScope& operator=(const IOGlobalsScope&) = delete;

    WizardPara para;

private:
    WizardPara* previous_ = nullptr;
};
