#include "mainwindow/SaveFialImageThread.h"

SaveFialImageThread* gpSaveFialImageThread = nullptr;

SaveFialImageThread::SaveFialImageThread(QObject* parent) : QThread(parent) {}

void SaveFialImageThread::run()
{
    // The writing pass over the hand-over slots builds on this loop.
    while (!isInterruptionRequested())
        QThread::msleep(100);
}
