#pragma once
// Included by the one source of a fuzz target: Qt's log lines (a refused
// input logs one) are dropped, so that libFuzzer's report stays readable and
// the inputs are not slowed down by them.

#include <QtGlobal>

namespace {
void quietLog(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quietLog);
    return 0;
}
