#include "mainwindow/IOThread.h"

#include "mainwindow/ComPort.h"
#include "mainwindow/ControlPort.h"
#include "platform/Clock.h"
#include "platform/NoLoopEventDispatcher.h"
#include "platform/SentinelLink.h"
#include "platform/SerialPort.h"
#include "startup/Globals.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

IOThread::IOThread(QObject* parent) : QThread(parent)
{
    // The polling loop is the thread's own and runs no loop of events: its
    // start needs no descriptor (a process out of them would end there).
    setEventDispatcher(new NoLoopEventDispatcher);
    if (toGui_.fd() >= 0) {
        notifier_ = new QSocketNotifier(toGui_.fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &IOThread::deliverNotes);
        qInfo() << "IO board: the polling thread's signals reach the GUI thread through a wake-up descriptor";
        return;
    }
    // No descriptor left for the wake-up: the GUI thread looks at the
    // counts itself, at the polling thread's own pace. The timer is started
    // again before each look (a new one: a timer whose slot still runs
    // does not fire again), so that a slot that runs a loop of events gets
    // the later changes from within it.
    lookTimer_ = new QTimer(this);
    lookTimer_->setSingleShot(true);
    lookTimer_->setInterval(kPollIntervalMs);
    connect(lookTimer_, &QTimer::timeout, this, [this] {
        lookTimer_->start();
        deliverNotes();
    });
    lookTimer_->start();
    qCritical().noquote() << QStringLiteral("IO board: no wake-up descriptor for the hand-over to the GUI thread: the "
                                            "GUI thread looks for the polling thread's signals every %1 ms instead")
                                 .arg(kPollIntervalMs);
}

IOThread::~IOThread()
{
    requestStop();
    wait();
    logUndelivered();
}

void IOThread::requestStop()
{
    stop_ = true;
    wake_.wake();
}

void IOThread::setHeartbeat(qint64 monotonicMs)
{
    heartbeat_ = monotonicMs;
    if (stale_)
        wake_.wake();
}

void IOThread::pause(int ms)
{
    if (!stop_)
        wake_.waitUntil(ThreadWake::monotonicNs() + int64_t(ms) * 1000000);
}

void IOThread::noteInputChange()
{
    inputNotes_.fetch_add(1);
    toGui_.wake();
}

void IOThread::noteLinkState(bool alive)
{
    const uint32_t k = linkNotes_.load();
    if (!alive) {
        // A silence marks its fence in the edge queue: what is queued from
        // now on came after it.
        PriorityLocker lock(pMutexIO);
        edgeMarkAtLink_[k % kLinkNotes].store(gInputEdges.fence());
    }
    // The input changes before it are delivered before it.
    inputsBeforeLink_[k % kLinkNotes].store(inputNotes_.load());
    linkNotes_.store(k + 1);
    toGui_.wake();
}

void IOThread::deliverNotes()
{
    toGui_.take();
    // What was noted by now (the inputs before the links: an input change
    // noted after the last link change read here came after it). Later
    // notes wake the GUI thread again.
    const uint32_t inputs = inputNotes_.load();
    const uint32_t links = linkNotes_.load();
    if (links - linksDelivered_ > kLinkNotes)
        skipLostLinkNotes(links);
    // Each signal is counted as delivered before it is emitted: a slot that
    // runs a loop of events delivers the later ones from within, and this
    // call goes on from where that delivery ended.
    while (int32_t(links - linksDelivered_) > 0) {
        const uint32_t k = linksDelivered_;
        const uint32_t before = inputsBeforeLink_[k % kLinkNotes].load();
        if (int32_t(before - inputsDelivered_) > 0) {
            inputsDelivered_ = before;
            emit sigIOChange();
            continue;
        }
        linksDelivered_ = k + 1;
        // The first change is to silent, and each one flips the state.
        emit sigLinkState(k % 2 == 1);
    }
    if (int32_t(inputs - inputsDelivered_) > 0) {
        inputsDelivered_ = inputs;
        emit sigIOChange();
    }
}

void IOThread::skipLostLinkNotes(uint32_t links)
{
    // Whole pairs (a silence and its return), so that the state told stays
    // the board's.
    uint32_t skipped = links - linksDelivered_ - kLinkNotes;
    skipped += skipped % 2;
    linksDelivered_ += skipped;
    qCritical().noquote() << QStringLiteral("IO board: the GUI thread was held up over more board state changes than "
                                            "the hand-over keeps (%1): the oldest %2 are skipped")
                                 .arg(kLinkNotes)
                                 .arg(skipped);
}

bool IOThread::edgeFence(uint32_t* fence) const
{
    // Told of a silence (the changes alternate, the first one to silent),
    // not yet of its return.
    const uint32_t told = linksDelivered_;
    if (told % 2 == 0)
        return false;
    *fence = edgeMarkAtLink_[(told - 1) % kLinkNotes].load();
    return true;
}

void IOThread::logUndelivered()
{
    const uint32_t inputs = inputNotes_.load() - inputsDelivered_;
    const uint32_t links = linkNotes_.load() - linksDelivered_;
    if (inputs == 0 && links == 0)
        return;
    qWarning().noquote() << QStringLiteral("IO board: polling stopped with %1 input change(s) and %2 board state "
                                           "change(s) not delivered to the GUI thread: dropped (the board's last "
                                           "word is the safe word)")
                                .arg(inputs)
                                .arg(links);
}

void IOThread::pauseBeating(int ms)
{
    const QDeadlineTimer end(ms);
    while (!stop_ && !end.hasExpired()) {
        beat();
        pause(int(std::min<qint64>(kStaleBeatMs, std::max<qint64>(end.remainingTime(), 1))));
        if (Clock::instance().monotonicMs() - heartbeat_ <= kHeartbeatLimitMs)
            return;
    }
}

void IOThread::beat()
{
    sentinel::Page* page = SentinelLink::page();
    if (!page)
        return;
    const int64_t now = sentinel::monotonicNs();
    const int64_t gap = lastBeatNs_ != 0 ? now - lastBeatNs_ : 0;
    if (gap > page->longestGapNs.load())
        page->longestGapNs.store(gap);
    // A trip while the thread stood still is taken with the time it stood.
    // A stand-still past the bound that the sentinel has not marked (not
    // yet, or not at all: it stood still too, a freeze of the whole group)
    // is taken all the same; a mark that comes later finds it taken.
    QString stop;
    takeTrip(page, &stop);
    QString own;
    const int bound = page->boundMs.load();
    if (gap > int64_t(bound) * 1000000)
        own = claimStandStill(lastBeatNs_, gap / 1000000,
                                QStringLiteral("sentinel trip taken by the IO thread itself: it stood still for %1 ms, "
                                               "past the sentinel's bound of %2 ms, before the sentinel marked a trip; "
                                               "the clamp interlock stays on until the cycle has answered the stop")
                                    .arg(gap / 1000000)
                                    .arg(bound));
    lastBeatNs_ = now;
    page->heartbeatNs.store(now);
    if (stop.isEmpty() && own.isEmpty())
        return;
    // The board has the word with the clamp interlock on before the stop is
    // logged: a log line may wait (a slow disk), the board does not.
    sendWantedWord();
    for (const QString& line : {stop, own}) {
        if (!line.isEmpty())
            qCritical().noquote() << line;
    }
}

bool IOThread::takeTrip(sentinel::Page* page, QString* stop)
{
    const uint32_t trips = page->trips.load();
    if (trips == page->acknowledged.load())
        return false;
    // The mark's beat before the count is acknowledged: a later trip needs
    // a later beat, so the beat read here is the one of the last trip.
    const int64_t beatNs = page->lastTripBeatNs.load();
    const int64_t stood = beatNs != 0 ? sentinel::monotonicNs() - beatNs : 0;
    const qint64 gapMs = std::max<int64_t>(stood, page->lastTripGapNs.load()) / 1000000;
    *stop = claimStandStill(beatNs, gapMs,
                             QStringLiteral("sentinel trip taken: the monitor stood still for %1 ms (the sentinel's "
                                            "bound: %2 ms) and the sentinel wrote the safe word; the clamp interlock "
                                            "stays on until the cycle has answered the stop")
                                 .arg(gapMs)
                                 .arg(page->boundMs.load()));
    page->acknowledged.store(trips);
    return true;
}

QString IOThread::claimStandStill(int64_t startBeatNs, qint64 gapMs, const QString& line)
{
    if (startBeatNs == claimedBeatNs_)
        return QString();
    claimedBeatNs_ = startBeatNs;
    {
        PriorityLocker lock(pMutexIO);
        gInputEdges.reportStop(gapMs);
    }
    noteInputChange();
    return line;
}

bool IOThread::writeOutputWord(int word, bool last)
{
    sentinel::Page* page = SentinelLink::page();
    QString stop;
    if (page) {
        // Before the trip count is read: a trip counted after this read
        // sees the flag and writes its frame again after this word.
        page->writing.store(1);
        if (takeTrip(page, &stop)) {
            PriorityLocker lock(pMutexIO);
            word = gInputEdges.applyHold(word);
        }
    }
    const bool sent = last ? ComSendSafeWord(word, SafeWordPlace::Last, QStringLiteral("polling stopped"))
                           : ComSend(IOCmdSetOutputs, word);
    if (page)
        page->writing.store(0);
    // Logged once the word is out.
    if (!stop.isEmpty())
        qCritical().noquote() << stop;
    return sent;
}

void IOThread::outputChanged()
{
    outputPending_ = true;
    wake_.wake();
}

void IOThread::waitForTick()
{
    const int64_t tick = ThreadWake::monotonicNs() + int64_t(kPollIntervalMs) * 1000000;
    for (;;) {
        if (stop_ || ThreadWake::monotonicNs() >= tick)
            return;
        if (!outputPending_)
            wake_.waitUntil(tick);
        if (outputPending_.exchange(false))
            sendWantedWord();
    }
}

void IOThread::sendWantedWord()
{
    // A silent board gets the word with the first status frame that shows
    // an old echo, as at every tick.
    if (stale_ || !alive_ || gIOID == 0 || !gpCom || !gpCom->isOpen())
        return;
    const int wanted = wantedWord();
    if (writeOutputWord(wanted))
        sentBetweenTicks_ = wanted;
}

int IOThread::wantedWord()
{
    PriorityLocker lock(pMutexIO);
    return gInputEdges.applyHold(gDataOut);
}

void IOThread::raisePriority()
{
    sched_param param{};
    param.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), 10);
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    const bool realTime = error == 0;
    // The sentinel's bound follows, before the first beat.
    const int bound = SentinelLink::boundFor(realTime);
    SentinelLink::setBound(bound);
    if (realTime) {
        qInfo().noquote() << QStringLiteral("IO board: polling thread runs at real-time priority %1; the sentinel's "
                                            "bound in force is %2 ms")
                                 .arg(param.sched_priority)
                                 .arg(bound);
        return;
    }
    // A lower nice value where the limits allow one (RLIMIT_NICE).
    const bool niced = ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), sentinel::kFallbackNice) == 0;
    qInfo().noquote() << QStringLiteral("IO board: no real-time priority for the polling thread (%1); it runs at "
                                        "normal priority%2, so the sentinel's bound in force is %3 ms, not %4 ms: a "
                                        "busy machine holds a thread at normal priority up for longer")
                             .arg(QString::fromLocal8Bit(std::strerror(error)))
                             .arg(niced ? QStringLiteral(", nice %1").arg(sentinel::kFallbackNice) : QString())
                             .arg(bound)
                             .arg(SentinelLink::kRealTimeBoundMs);
}

void IOThread::run()
{
    raisePriority();
    Clock& clock = Clock::instance();
    heartbeat_ = clock.monotonicMs();
    lastStatusMs_ = heartbeat_;
    lastOpenTryMs_ = heartbeat_;

    while (!stop_) {
        beat();
        const qint64 now = clock.monotonicMs();
        if (now - heartbeat_ > kHeartbeatLimitMs) {
            if (!stale_) {
                stale_ = true;
                const int safe = safeWord_;
                if (gIOID != 0 && gpCom && gpCom->isOpen()) {
                    writeOutputWord(safe);
                    qWarning().noquote() << QStringLiteral("IO board: GUI heartbeat stale, safe word 0x%1 sent, board left alone")
                                                .arg(safe, 3, 16, QLatin1Char('0'));
                } else {
                    qWarning() << "IO board: GUI heartbeat stale, board left alone (port closed)";
                }
            }
            qWarning("controlport_thread - main_thread > 10s will timeout exit");
            pauseBeating(kStalePauseMs);
            continue;
        }
        if (stale_) {
            stale_ = false;
            lastStatusMs_ = now;
            qInfo() << "IO board: GUI heartbeat back, polling resumes";
        }

        // A word announced since the last tick goes out with this one; taken
        // before the word is read, so that the word sent is never older than
        // the announcement (a later one wakes waitForTick).
        const bool announced = outputPending_.exchange(false);
        const int wanted = wantedWord();
        if (gIOID != 0)
            pollTick(wanted, now, announced);
        waitForTick();
    }
    sendLastWord();
}

void IOThread::sendLastWord()
{
    if (gIOID == 0)
        qWarning() << "IO board: polling stopped, no safe word sent (no link)";
    else
        writeOutputWord(safeWord_, true);
    // No more beats: the sentinel watches the rest of the end by the
    // process and the socket pair alone.
    if (sentinel::Page* page = SentinelLink::page())
        page->heartbeatNs.store(0);
    lastBeatNs_ = 0;
}

void IOThread::ensurePortOpen(qint64 now)
{
    if (!gpCom || gpCom->isOpen() || now - lastOpenTryMs_ < kReopenIntervalMs)
        return;
    lastOpenTryMs_ = now;
    if (ComReopen(false))
        scanner_.clear();
}

void IOThread::logDroppedEdges()
{
    InputEdgeQueue::Overflow overflow;
    bool full;
    {
        PriorityLocker lock(pMutexIO);
        overflow = gInputEdges.takeOverflow();
        full = gInputEdges.size() == InputEdgeQueue::kCapacity;
    }
    if (overflow.lost > 0)
        qCritical().noquote() << QStringLiteral("IO board: input edge queue full of mould edges: %1 edge(s) lost, the "
                                                "last of input %2; the clamp interlock stays on for the cycle's alarm")
                                     .arg(overflow.lost)
                                     .arg(overflow.lastLost);
    // Merged and dropped edges: once when the queue fills up, once in sum
    // when it has room again (a chattering input logs two lines).
    if (overflow.merged > 0 || overflow.dropped > 0) {
        if (!overflowing_)
            qWarning().noquote() << QStringLiteral("IO board: input edge queue full (%1 edges the cycle has not "
                                                   "taken): edges merge into a queued edge of their input, or edges "
                                                   "of inputs the mould does not depend on are dropped")
                                        .arg(InputEdgeQueue::kCapacity);
        overflowing_ = true;
        merged_ += overflow.merged;
        dropped_ += overflow.dropped;
        if (overflow.lastDropped >= 0)
            lastDropped_ = overflow.lastDropped;
    }
    if (overflowing_ && !full) {
        qWarning().noquote() << QStringLiteral("IO board: input edge queue has room again: %1 edge(s) merged into a "
                                               "queued edge of their input, %2 edge(s) dropped%3")
                                    .arg(merged_)
                                    .arg(dropped_)
                                    .arg(dropped_ > 0 ? QStringLiteral(" (the last of input %1)").arg(lastDropped_)
                                                      : QString());
        overflowing_ = false;
        merged_ = 0;
        dropped_ = 0;
        lastDropped_ = -1;
    }
}

void IOThread::pollTick(int wanted, qint64 now, bool announced)
{
    ensurePortOpen(now);
    bool sawStatus = false;
    if (gpCom && gpCom->isOpen()) {
        const qint64 waiting = gpCom->bytesAvailable();
        if (gpCom->lineError()) {
            qWarning().noquote() << QStringLiteral("IO board: serial line %1 lost, re-opening").arg(gpCom->portName());
            gpCom->close();
            lastOpenTryMs_ = now;
        } else if (waiting > 0) {
            const qint64 n = gpCom->read(reinterpret_cast<char*>(sDataB), qMin<qint64>(waiting, sizeof(sDataB)));
            if (n > 0)
                scanner_.append(sDataB, int(n));
        }
    }

    bool resend = announced;
    bool clampEdge = false;
    scanner_.scan([&](const BoardFrame& frame) {
        if (frame.type == IOReplyStatus) {
            sawStatus = true;
            const int word = frame.inputWord();
            bool changed;
            int edges;
            {
                PriorityLocker lock(pMutexIO);
                changed = word != gDataIn;
                // Kept until the cycle takes them, however long that is.
                gInputRises |= word & ~gDataIn;
                gInputFalls |= gDataIn & ~word;
                gDataIn = word;
                // Confirmed on this thread's clock, whatever the GUI thread does.
                edges = gInputEdges.sample(word, now);
            }
            clampEdge = clampEdge || (edges & InputEdgeQueue::ClampEdge) != 0;
            // Stored first, so the cycle pass this wakes reads the new word.
            if (changed || (edges & InputEdgeQueue::EdgeQueued) != 0)
                noteInputChange();
            if (frame.echoWord() != wanted)
                resend = true;
        } else if (frame.type == IOReplyValuesA || frame.type == IOReplyValuesB) {
            schedule_.storeValue(frame);
        }
    });

    // A word sent between two ticks: the status frames read now were sent by
    // the board before it took the word in, so their old echo asks for no
    // resend; the next tick's frames do.
    if (resend && !announced && wanted == sentBetweenTicks_)
        resend = false;
    sentBetweenTicks_ = -1;
    // A mould opening: the clamp interlock goes on with the very next word,
    // before this tick's request.
    if (clampEdge) {
        wanted = wantedWord();
        resend = true;
    }
    logDroppedEdges();
    bool sent = true;
    if (resend)
        sent = writeOutputWord(wanted);
    sent = ComSend(schedule_.nextCommand(), 0) && sent;
    if (gpCom && gpCom->isOpen()) {
        if (!sent && !writeFailureLogged_) {
            qWarning().noquote() << QStringLiteral("IO board: write to %1 failed: %2").arg(gpCom->portName(), gpCom->errorString());
            writeFailureLogged_ = true;
        } else if (sent) {
            writeFailureLogged_ = false;
        }
    }
    superviseBoard(sawStatus, now);
}

void IOThread::superviseBoard(bool sawStatus, qint64 now)
{
    if (sawStatus) {
        lastStatusMs_ = now;
        if (!alive_) {
            alive_ = true;
            qInfo() << "IO board: status frames arrive again";
            noteLinkState(true);
        }
        return;
    }
    if (alive_ && now - lastStatusMs_ > kSilenceLimitMs) {
        alive_ = false;
        const QString port = gpCom ? gpCom->portName() : QStringLiteral("(none)");
        const bool open = gpCom && gpCom->isOpen();
        qWarning().noquote() << QStringLiteral("IO board silent: no status frame for %1 ms on %2 (%3)")
                                    .arg(kSilenceLimitMs)
                                    .arg(port, open ? QStringLiteral("port open") : QStringLiteral("port closed"));
        noteLinkState(false);
    }
}
