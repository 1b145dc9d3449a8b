#pragma once
// Shared pieces of the IO link tests: a parameter record installed as the
// live one with the link's globals reset, and a capture of log messages.

#include "mainwindow/ControlPort.h"
#include "platform/PlatformPaths.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QMutex>
#include <QStringList>

#include <map>

// Installs a fresh WizardPara as gpWPara, resets the IO globals and the serial
// device pattern; everything is put back on destruction.
class IOGlobalsScope {
public:
    explicit IOGlobalsScope(const std::map<int, int>& params = {})
    {
        if (!pMutexIO)
            pMutexIO = new QMutex;
        previous_ = gpWPara;
        gpWPara = &para;
        for (const auto& p : params)
            para.p(p.first) = p.second;
        gDataIn = 0;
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

// Collects every message of Qt's logger while it exists (from any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList messages() const;
    int count(const QString& part) const;
    bool contains(const QString& part) const { return count(part) > 0; }
};
