#include "mainwindow/ControlPort.h"

#include "mainwindow/ClampGuard.h"
#include "mainwindow/ComPort.h"
#include "mainwindow/IOThread.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/StartHold.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"

#include <QDebug>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int gDataIn = 0;
int gInputRises = 0;
int gInputFalls = 0;
int gDataOut = 0;
InputEdgeQueue gInputEdges;
std::atomic<int> gIOID{0};
unsigned char gisSafeDoorOpen = 0;
ControlPort* gpControlIO = nullptr;

namespace {

void setBit(uint32_t& word, int bit, int level)
{
    if (level)
        word |= 1u << bit;
    else
        word &= ~(1u << bit);
}


} // namespace

ControlPort::ControlPort(QObject* parent, int outputsOn) : QObject(parent)
{
    if (!pMutexIO)
        pMutexIO = new PriorityMutex;
    gIOID = 1;
    keepOutputsOn(outputsOn);
    IOResetAllOut();
    for (int i = 0; i < kOutputs; ++i) {
        if (keptOn_ & (1 << i))
            IOSetOut(i, 1);
    }
    // Ready before the port can be written: a crash from its opening on
    // leaves the safe word.
    prepareSafeWord(out);
    portOpened_ = ComInit();
    // Before anything else talks to the board: the clamp interlock on,
    // whatever an earlier run left it at.
    if (portOpened_)
        ComSendSafeWord(int(safeWordFor(out)), SafeWordPlace::First, QStringLiteral("serial port open"));
    IOFlashOut();
    StartHold::reached("port-open");
}

ControlPort::~ControlPort()
{
    stopIOThread();
    gIOID = 0;
    if (gpCom)
        gpCom->close();
    if (gpControlIO == this)
        gpControlIO = nullptr;
}

void ControlPort::InitIOThread()
{
    if (thread || leftSafe_)
        return;
    thread = new IOThread;
    thread->setSafeWord(int(safeWordFor(lastPublished_)));
    // Both signals come from the polling thread and are queued to this object's thread.
    connect(thread, &IOThread::sigIOChange, this, &ControlPort::sigInputChange);
    connect(thread, &IOThread::sigLinkState, this, &ControlPort::sigLinkState);
    thread->start(QThread::InheritPriority);
    raiseHandlerPriority();
}

void ControlPort::leaveBoardSafe()
{
    if (leftSafe_)
        return;
    leftSafe_ = true;
    if (thread) {
        stopIOThread();
        return;
    }
    ComSendSafeWord(int(safeWordFor(lastPublished_)), SafeWordPlace::Last, QStringLiteral("the end before polling started"));
}

void ControlPort::stopIOThread()
{
    if (!thread)
        return;
    thread->requestStop();
    thread->wait();
    delete thread;
    thread = nullptr;
}

// The input changes are handled on this object's thread (the GUI thread):
// ahead of other programs' work, where the process may ask for it, so a busy
// machine delays an edge less (threads it starts later inherit the nice
// value). Normal scheduling otherwise.
void ControlPort::raiseHandlerPriority()
{
    if (QThread::currentThread() != QObject::thread())
        return;
    errno = 0;
    const int tid = int(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, id_t(tid), kHandlerNice) == 0)
        qInfo() << "IO board: the input-change handler's thread runs at nice" << kHandlerNice;
    else
        qInfo().noquote() << QStringLiteral("IO board: the input-change handler's thread keeps its priority (%1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

void ControlPort::setInputChangeHandler(QObject* context, std::function<void()> handler)
{
    connect(this, &ControlPort::sigInputChange, context ? context : this, std::move(handler));
}

void ControlPort::updateThreadProtectTiming()
{
    const qint64 now = Clock::instance().monotonicMs();
    // The time since the last refresh tells a stall, as the polling thread
    // judges it (the same clock and limit), even before the thread has
    // looked. Before the first refresh only the thread knows: it pauses
    // when the heartbeat it started with grew stale. A pause still running
    // after a refresh has been handled is the same stall, not a new one.
    const bool stalled = heartbeatMs_ >= 0 ? now - heartbeatMs_ > IOThread::kHeartbeatLimitMs
                                           : (thread && thread->paused());
    if (stalled && stallEnd_ && !endingStall_) {
        endingStall_ = true;
        stallEnd_();
        endingStall_ = false;
    }
    heartbeatMs_ = now;
    if (thread)
        thread->setHeartbeat(now);
}

bool ControlPort::boardAlive() const { return thread && thread->boardAlive(); }

uint32_t ControlPort::outputWordWith(uint32_t word, int index, int on)
{
    if (index < 0 || index >= kOutputs)
        return word;
    int level = on ? 1 : 0;
    if (param(92 + index) != 0)
        level ^= 1;
    const int mirror = param(153);
    if (mirror != 0 && index == mirror - 1)
        setBit(word, 3, level);
    setBit(word, index, level);
    return word;
}

void ControlPort::IOSetOut(int index, int on)
{
    if (index < 0 || index >= kOutputs) {
        qWarning() << "IO board: no output" << index;
        return;
    }
    out = outputWordWith(out, index, on);
    // While face login is configured and nobody is verified the clamp
    // interlock stays on, whatever output was changed.
    if (param(169) != 0 && gisFaceRecognize == 0)
        out = outputWordWith(out, 0, 1);
}

void ControlPort::IOResetAllOut()
{
    for (int i = 0; i < kOutputs; ++i)
        IOSetOut(i, 0);
}

void ControlPort::prepareSafeWord(uint32_t word)
{
    const int safe = int(safeWordFor(word));
    if (thread)
        thread->setSafeWord(safe);
    ComPrepareCrashWord(safe);
}

void ControlPort::IOFlashOut()
{
    for (int i = 0; i < kOutputs; ++i) {
        if ((keptOn_ & (1 << i)) && !logicalOutput(i))
            out = outputWordWith(out, i, 1);
    }
    if (guard_ && !logicalOutput(0) && !guard_->allowsReleased(publishedClampOn_)) {
        qWarning().noquote() << "clamp interlock kept on:" << guard_->reason(publishedClampOn_);
        out = outputWordWith(out, 0, 1);
    }
    bool heldForEdge = false;
    {
        PriorityLocker lock(pMutexIO);
        // A mould opening the cycle has not handled yet (or a lost mould
        // edge it has not answered): the IO thread sent the clamp on with
        // it, and this word keeps it so.
        if (!logicalOutput(0) && (latchHolds_ != 0 || gInputEdges.holdsClamp())) {
            out = outputWordWith(out, 0, 1);
            heldForEdge = true;
        }
        gDataOut = int(out);
    }
    if (heldForEdge)
        qInfo() << "clamp interlock kept on: a mould edge waits for the cycle";
    publishedClampOn_ = logicalOutput(0);
    prepareSafeWord(out);
    if (out != lastPublished_) {
        lastPublished_ = out;
        if (thread)
            thread->outputChanged();
        emit sigIOChange();
    }
}

bool ControlPort::logicalOutput(int index) const
{
    return (((out >> index) & 1u) != 0) != (param(92 + index) != 0);
}

int ControlPort::IOState(int isOutput, int index)
{
    if (index < 0 || index > 9)
        return 0;
    if (isOutput)
        return int((out >> index) & 1u);
    const int raw = int((in >> index) & 1u);
    const int inverted = index < kInputs && param(83 + index) != 0;
    return raw ^ inverted;
}

void ControlPort::takeInputs()
{
    uint32_t rises;
    uint32_t falls;
    {
        PriorityLocker lock(pMutexIO);
        in = uint32_t(gDataIn);
        rises = uint32_t(gInputRises);
        falls = uint32_t(gInputFalls);
        gInputRises = 0;
        gInputFalls = 0;
    }
    // Input 3 may be a copy of input 0, 1 or 2, edges included.
    const int copy = param(135);
    if (copy >= 1 && copy <= 3) {
        setBit(in, 3, int((in >> (copy - 1)) & 1u));
        setBit(rises, 3, int((rises >> (copy - 1)) & 1u));
        setBit(falls, 3, int((falls >> (copy - 1)) & 1u));
    }
    pendingRises_ |= rises;
    pendingFalls_ |= falls;
}

int ControlPort::IOInTrigger(int index)
{
    if (index < 0 || index >= int(sizeof(prevIn)))
        return 0;
    takeInputs();
    // An edge: the level changed since the last look, or the IO thread saw
    // it come (and maybe go again) meanwhile.
    const auto rose = [this](int i, int bit) { return ((pendingRises_ >> i) & 1u) != 0 || (prevIn[i] == 0 && bit == 1); };
    const auto fell = [this](int i, int bit) { return ((pendingFalls_ >> i) & 1u) != 0 || (prevIn[i] == 1 && bit == 0); };

    const int bit = int((in >> index) & 1u);
    const bool inverted = index < kInputs && param(83 + index) != 0;
    const int result = inverted ? fell(index, bit) : rose(index, bit);

    // Safety door (not on two-colour and turntable machines): its logical
    // fall switches the alarm off and is remembered for the cycle.
    const int type = param(170);
    if (type != 1 && type != 2) {
        const int door = int((in >> 1) & 1u);
        const bool doorFell = param(84) != 0 ? rose(1, door) : fell(1, door);
        if (doorFell) {
            if (logicalOutput(2))
                IOSetOut(2, 0);
            IOFlashOut();
            gisSafeDoorOpen = 1;
        }
    }

    pendingRises_ &= ~(1u << index);
    pendingFalls_ &= ~(1u << index);
    prevIn[index] = bit == 1 ? 1 : 0;
    return result;
}

void ControlPort::configureInputs(int clampInputs, int vitalInputs)
{
    InputEdgeSettings settings;
    for (int j = 0; j < kInputs; ++j) {
        if (param(83 + j) != 0)
            settings.inverted |= 1 << j;
    }
    const int copy = param(135);
    settings.input3CopyOf = copy >= 1 && copy <= 3 ? copy - 1 : -1;
    settings.confirmMs = qint64(std::max(param(130), 0)) * 100;
    settings.clampInputs = clampInputs & ((1 << kInputs) - 1);
    settings.vitalInputs = (vitalInputs | clampInputs) & ((1 << kInputs) - 1);
    // Output 0 on: the bits it sets and clears, polarity and mirror applied.
    settings.clampSet = int(outputWordWith(0, 0, 1));
    settings.clampClear = int(~outputWordWith(0x3FF, 0, 1) & 0x3FF);
    {
        PriorityLocker lock(pMutexIO);
        gInputEdges.configure(settings);
    }
    // Output 0's polarity as the settings have it now.
    prepareSafeWord(lastPublished_);
}

bool ControlPort::silenceFence(uint32_t* fence) const
{
    return silenceTold_ && thread && thread->edgeFence(fence);
}

bool ControlPort::edgeTold(const InputEdge& edge) const
{
    uint32_t fence = 0;
    return !silenceFence(&fence) || InputEdgeQueue::before(edge, fence);
}

bool ControlPort::nextInputEdge(InputEdge* edge) const
{
    PriorityLocker lock(pMutexIO);
    if (gInputEdges.empty() || !edgeTold(gInputEdges.front()))
        return false;
    if (edge)
        *edge = gInputEdges.front();
    return true;
}

void ControlPort::takeInputEdge(bool latched)
{
    PriorityLocker lock(pMutexIO);
    if (gInputEdges.empty() || !edgeTold(gInputEdges.front()))
        return;
    const InputEdge edge = gInputEdges.take();
    // The hold passes from the queue to the latch in one step: the
    // published word takes the clamp on under the same lock, so no word the
    // IO thread sends in between goes without it.
    if (latched && edge.holdsClamp) {
        latchHolds_ |= 1 << edge.input;
        gDataOut = int(outputWordWith(uint32_t(gDataOut), 0, 1));
        out = outputWordWith(out, 0, 1);
    }
}

void ControlPort::dropInputEdges()
{
    PriorityLocker lock(pMutexIO);
    // A silence told without its return yet: the edges queued after it
    // came after the board answered again, they stay for the cycle.
    uint32_t fence = 0;
    const int before = gInputEdges.size();
    if (silenceFence(&fence))
        gInputEdges.clearBefore(fence);
    else
        gInputEdges.clear();
    const int kept = gInputEdges.size();
    const int dropped = before - kept;
    latchHolds_ = 0;
    lock.unlock();
    if (dropped > 0)
        qInfo() << "input edges dropped: detection stopped with" << dropped << "edge(s) not taken";
    if (kept > 0)
        qInfo() << "input edges kept:" << kept << "edge(s) confirmed after the IO board answered again wait for its return";
}

int ControlPort::takeLostEdges(int* lastInput)
{
    PriorityLocker lock(pMutexIO);
    const int lost = gInputEdges.takeLost(lastInput);
    if (lost > 0)
        holdClampInWords();
    return lost;
}

int ControlPort::takeMonitorStops(qint64* longestMs)
{
    PriorityLocker lock(pMutexIO);
    const int stops = gInputEdges.takeStops(longestMs);
    if (stops > 0)
        holdClampInWords();
    return stops;
}

void ControlPort::holdClampInWords()
{
    // The hold passes from the queue to the pending and the published word
    // in one step, as for a taken mould opening: the caller's answer (the
    // alarm) keeps it.
    gDataOut = int(outputWordWith(uint32_t(gDataOut), 0, 1));
    out = outputWordWith(out, 0, 1);
}

bool ControlPort::inputEdgeWaiting(int input) const
{
    if (input >= 0 && input < kInputs && (latchHolds_ & (1 << input)) != 0)
        return true;
    PriorityLocker lock(pMutexIO);
    return gInputEdges.waiting(input);
}

bool ControlPort::clampHeldForEdge() const
{
    if (latchHolds_ != 0)
        return true;
    PriorityLocker lock(pMutexIO);
    return gInputEdges.holdsClamp();
}
