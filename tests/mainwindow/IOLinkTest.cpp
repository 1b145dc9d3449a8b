// The IO link against the board emulator over a real pseudo-terminal: input
// changes reaching the GUI thread (once each, whatever its slots do), output
// words reaching the board, resends, line faults, silence, open failures and
// the stale GUI heartbeat.

#include "tests/mainwindow/IOTestSupport.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/IOThread.h"
#include "platform/Clock.h"
#include "platform/PlatformPaths.h"
#include "platform/ThreadWake.h"
#include "tools/board/BoardControl.h"
#include "tools/board/BoardEmulator.h"
#include "tests/support/ScopedInstallDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

class IOLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(board.start(&error)) << error;
        PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QString::fromStdString(board.slavePath()));
    }
    void TearDown() override
    {
        port.reset();
        board.stop();
        if (clock_)
            Clock::install(std::make_unique<SteadyClock>());
    }
    // The IO thread judges silences by a clock the case moves on.
    void useManualClock()
    {
        clock_ = new ManualClock;
        Clock::install(std::unique_ptr<Clock>(clock_));
    }
    // The board falls silent (or answers again) and the IO thread notes it,
    // the manual clock moving on meanwhile; events: the GUI thread handles
    // its events, else it is held up (the heartbeat refreshed all the same).
    bool boardAnswers(bool alive, bool events = false)
    {
        board.setSilent(!alive);
        const auto done = [&] { return port->boardAlive() == alive; };
        for (const QDeadlineTimer hang(30000); !done() && !hang.hasExpired();) {
            if (!alive) {
                clock_->advanceMs(100);
                port->updateThreadProtectTiming();
            }
            if (events)
                QTest::qWait(1);
            else
                QThread::msleep(1);
        }
        return done();
    }

    void createPort()
    {
        port = std::make_unique<ControlPort>();
        port->setInputChangeHandler(&receiver, [this] { onInputChange(); });
    }
    void startLink()
    {
        createPort();
        ASSERT_TRUE(port->portOpened());
        port->InitIOThread();
        ASSERT_TRUE(board.waitCommandCount(2, 3, 30000)) << "the link does not poll";
        // The port's first word (the safe word) and the published word the
        // thread sends after it are in; what a case sends comes after them.
        const int wanted = [] {
            PriorityLocker lock(pMutexIO);
            return gDataOut;
        }();
        ASSERT_GE(board.waitOutputs(0x3FF, wanted, 30000), 0);
        ASSERT_TRUE(waitPolls(3));
        opened = board.command1History().size();
    }
    std::vector<BoardEmulator::Command1> sentSinceStart() const
    {
        const auto all = board.command1History();
        return {all.begin() + long(std::min(opened, all.size())), all.end()};
    }
    void onInputChange()
    {
        ++changes;
        handlerThread = QThread::currentThread();
        PriorityLocker lock(pMutexIO);
        seen.push_back(gDataIn);
    }
    int polls() const { return board.commandCount(2); }
    bool waitPolls(int more) const { return board.waitCommandCount(2, polls() + more, 30000); }
    static bool waitFor(const std::function<bool()>& done, int ms = 30000) { return QTest::qWaitFor(done, ms); }
    // Waits until `done` holds, handling no event (the GUI thread stays held
    // up while the IO thread works); the bound only catches a hang.
    static bool heldUpUntil(const std::function<bool()>& done)
    {
        for (const QDeadlineTimer hang(30000); !done() && !hang.hasExpired();)
            QThread::msleep(5);
        return done();
    }
    static int inputWord()
    {
        PriorityLocker lock(pMutexIO);
        return gDataIn;
    }
    int command1Count(int value) const
    {
        int n = 0;
        for (const auto& c : board.command1History())
            n += c.value == value ? 1 : 0;
        return n;
    }

    IOGlobalsScope globals;
    BoardEmulator board;
    QObject receiver;
    std::unique_ptr<ControlPort> port;
    size_t opened = 0; // words the board had when the link was started
    ManualClock* clock_ = nullptr;
    int changes = 0;
    QThread* handlerThread = nullptr;
    std::vector<int> seen;
};

TEST_F(IOLinkTest, InputEdgeReachesTheGuiThreadWithTheWordAlreadyStored)
{
    startLink();
    // When the polling thread's signal comes (handed over to the GUI thread),
    // gDataIn holds the new word already.
    QMutex m;
    std::vector<int> atSignal;
    // The handler records into the two above: the link ends before they go.
    const auto stopLink = qScopeGuard([this] { port.reset(); });
    QObject::connect(port->ioThread(), &IOThread::sigIOChange, port->ioThread(), [&] {
        int word;
        {
            PriorityLocker lock(pMutexIO);
            word = gDataIn;
        }
        QMutexLocker lock(&m);
        atSignal.push_back(word);
    }, Qt::DirectConnection);

    board.setInput(0, true);
    ASSERT_TRUE(waitFor([&] { return changes >= 1; }));
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen.front(), 0x001);
    EXPECT_EQ(port->IOInTrigger(0), 1) << "the cycle pass sees the edge";
    {
        QMutexLocker lock(&m);
        ASSERT_FALSE(atSignal.empty());
        EXPECT_EQ(atSignal.front(), 0x001);
    }

    board.setRawInputs(0x300);  // inputs 8 and 9 travel in d1
    ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back() == 0x300; }));
    EXPECT_EQ(port->IOInTrigger(0), 0);
    QMutexLocker lock(&m);
    EXPECT_EQ(atSignal.back(), 0x300);
}

// A pulse that comes and goes while the GUI thread looks elsewhere: the IO
// thread keeps both of its edges until the cycle asks, each once, for the
// plain and the inverted input alike.
TEST_F(IOLinkTest, ShortPulseKeepsBothEdgesUntilTheCycleTakesThem)
{
    globals.para.p(83 + 5) = 1; // input 5 inverted: its logical edge is the fall
    startLink();
    const auto level = [](int input) {
        PriorityLocker lock(pMutexIO);
        return (gDataIn >> input) & 1;
    };
    for (int input : {4, 5}) {
        SCOPED_TRACE(input);
        // A short pulse: on until the IO thread has read it, then off again.
        // No event is handled meanwhile: the pulse came and went as far as
        // the IO thread could see.
        const auto waitLevel = [&](int want) {
            for (int i = 0; i < 6000 && level(input) != want; ++i)
                QThread::msleep(5);
            return level(input) == want;
        };
        board.setInput(input, true);
        ASSERT_TRUE(waitLevel(1));
        board.setInput(input, false);
        ASSERT_TRUE(waitLevel(0));
        const int polled = polls();
        ASSERT_TRUE(board.waitCommandCount(2, polled + 30, 30000));
        EXPECT_EQ(port->IOInTrigger(input), 1) << "the edge of a pulse the cycle never saw";
        EXPECT_EQ(port->IOInTrigger(input), 0) << "taken once";
    }
}

TEST_F(IOLinkTest, NothingIsSentWhileTheEchoMatches)
{
    startLink();
    ASSERT_TRUE(waitPolls(20));
    EXPECT_TRUE(sentSinceStart().empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(board.badHostBytes(), 0) << "every byte the host sends is part of a frame";
}

// The word reaches the board, and sending stops once the echo matches. A
// status frame that answers a poll sent before the word (late on a loaded
// machine) may ask for it once more: the same word, never another.
TEST_F(IOLinkTest, OutputWordReachesTheBoardOnce)
{
    startLink();
    const int64_t before = BoardEmulator::nowNs();
    port->IOSetOut(1, 1);
    port->IOSetOut(5, 1);
    port->IOFlashOut();
    ASSERT_GE(board.waitOutputs(0x3FF, 0x022, 30000), 0);
    ASSERT_TRUE(waitPolls(30));
    const auto history = sentSinceStart();
    ASSERT_FALSE(history.empty());
    for (const auto& c : history) {
        EXPECT_EQ(c.value, 0x022) << "only the word published";
        EXPECT_GE(c.atNs, before);
    }

    port->IOFlashOut();  // the same word again: nothing to send
    ASSERT_TRUE(waitPolls(30));
    EXPECT_EQ(sentSinceStart().size(), history.size()) << "nothing sent once the echo matches";
}

TEST_F(IOLinkTest, ResendsWhileTheEchoIsLate)
{
    board.setApplyDelayMs(60);
    startLink();
    port->IOSetOut(2, 1);
    port->IOFlashOut();
    ASSERT_GE(board.waitOutputs(0x3FF, 0x004, 30000), 0);
    ASSERT_TRUE(waitPolls(10));
    const size_t settled = sentSinceStart().size();
    ASSERT_TRUE(waitPolls(30));
    EXPECT_EQ(sentSinceStart().size(), settled) << "resending stops once the echo matches";
    // A status frame that answered a poll before the start's word was
    // applied (late on a loaded machine) may ask for that word once more
    // before the case's word goes out; after it, only the case's word.
    const auto sent = sentSinceStart();
    const auto first = std::find_if(sent.begin(), sent.end(), [](const auto& c) { return c.value == 0x004; });
    for (auto it = sent.begin(); it != first; ++it)
        EXPECT_EQ(it->value, 0x001) << "before the case's word, only the start's word again";
    for (auto it = first; it != sent.end(); ++it)
        EXPECT_EQ(it->value, 0x004) << "once the case's word is out, only it is resent";
    const auto resends = size_t(sent.end() - first);
    EXPECT_GE(resends, 2u) << "every status frame with an old echo causes one resend";
    EXPECT_LE(resends, 20u);
}

TEST_F(IOLinkTest, LineFaultsNeverDeliverAWrongWord)
{
    startLink();
    struct Fault {
        const char* name;
        std::function<void()> inject;
        std::function<void()> clear;
    };
    const std::vector<Fault> faults = {
        {"garbage with start marks", [&] { board.injectGarbage({0x5F, 0x02, 0x5F, 0x00, 0xF5, 0x5F, 0x13, 0x11, 0x0D, 0x5F, 0x02, 0x07, 0x66}); }, [] {}},
        {"checksum off by one", [&] { board.corruptNext(3, BoardEmulator::Corruption::Checksum); }, [] {}},
        {"end mark missing", [&] { board.corruptNext(3, BoardEmulator::Corruption::EndMark); }, [] {}},
        {"split replies", [&] { board.setSplitReplies(3, 2000); }, [&] { board.setSplitReplies(0, 0); }},
        {"every second reply dropped", [&] { board.setDropEvery(2); }, [&] { board.setDropEvery(0); }},
        {"burst of type-3 frames", [&] { board.injectValueBurst(8); }, [] {}},
    };
    std::vector<int> expected;
    int word = 0;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        f.inject();
        word = (word + 1) * 3 & 0x3FF;
        board.setRawInputs(word);
        expected.push_back(word);
        EXPECT_TRUE(waitFor([&] { return !seen.empty() && seen.back() == word; }));
        f.clear();
    }
    EXPECT_EQ(seen, expected) << "only words the board really had are delivered";
}

TEST_F(IOLinkTest, SilentBoardIsReportedAndRecovers)
{
    LogCapture log;
    startLink();
    QSignalSpy spy(port.get(), &ControlPort::sigLinkState);
    EXPECT_TRUE(port->boardAlive());

    board.setSilent(true);
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 1; }));
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(port->boardAlive());
    EXPECT_EQ(log.count(QStringLiteral("IO board silent")), 1);

    board.setRawInputs(0x001);
    ASSERT_TRUE(waitPolls(10));
    EXPECT_EQ(changes, 0) << "nothing arrives from a silent board";

    board.setSilent(false);
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 2 && changes >= 1; }));
    EXPECT_TRUE(spy.at(1).at(0).toBool());
    EXPECT_TRUE(port->boardAlive());
    EXPECT_EQ(seen.back(), 0x001);
    EXPECT_EQ(spy.count(), 2);
}

// The GUI thread takes no event while the board falls silent and comes
// back with a changed input: once it runs, it gets the silence, the input
// change and the return, in the order the IO thread saw them.
TEST_F(IOLinkTest, SilenceAndReturnWhileTheGuiThreadIsHeldUpComeInOrder)
{
    startLink();
    QStringList order;
    QObject::connect(port.get(), &ControlPort::sigLinkState, &receiver,
                     [&](bool alive) { order << (alive ? QStringLiteral("back") : QStringLiteral("silent")); });
    port->setInputChangeHandler(&receiver, [&] { order << QStringLiteral("input"); });
    board.setSilent(true);
    ASSERT_TRUE(heldUpUntil([&] { return !port->boardAlive(); })) << "the silence is not seen";
    board.setRawInputs(0x001);
    board.setSilent(false);
    ASSERT_TRUE(heldUpUntil([&] { return port->boardAlive() && inputWord() == 0x001; })) << "the return is not seen";
    EXPECT_TRUE(order.isEmpty()) << "the GUI thread took no event";
    ASSERT_TRUE(waitFor([&] { return order.size() >= 3; })) << order.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(), "silent, input, back");
}

TEST_F(IOLinkTest, OpenFailureIsReportedAndThePortIsOpenedLater)
{
    QTemporaryDir dir;
    PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), dir.filePath(QStringLiteral("ttyEMU%1")));
    gisCOM = 3;
    const QString device = dir.filePath(QStringLiteral("ttyEMU3"));
    LogCapture log;
    createPort();
    EXPECT_FALSE(port->portOpened());
    EXPECT_TRUE(log.contains(QStringLiteral("cannot open serial port %1").arg(device)));

    QSignalSpy spy(port.get(), &ControlPort::sigLinkState);
    port->InitIOThread();
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 1; }));
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(log.contains(QStringLiteral("IO board silent")));
    EXPECT_TRUE(log.contains(QStringLiteral("port closed")));

    ASSERT_TRUE(board.createLink(QFile::encodeName(device).toStdString()));
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 2; }));
    EXPECT_TRUE(spy.at(1).at(0).toBool());
    board.setInput(2, true);
    ASSERT_TRUE(waitFor([&] { return changes >= 1; }));
    EXPECT_EQ(seen.back(), 0x004);
}

TEST_F(IOLinkTest, DemoInstallationReachesTheBoardThroughItsLink)
{
    // The demo folder points the device pattern at a symlink the board makes.
    ScopedInstallDir install;
    ASSERT_TRUE(install.write(QStringLiteral("platform.json"), R"({"serialDevicePattern": "./ttyEMU%1"})"));
    ASSERT_TRUE(PlatformPaths::instance().load(QStringLiteral(".")));
    ASSERT_TRUE(board.createLink("./ttyEMU0"));
    gisCOM = 0;
    startLink();
    board.setInput(0, true);
    ASSERT_TRUE(waitFor([&] { return changes >= 1; }));
    EXPECT_EQ(seen.back(), 0x001);
}

TEST_F(IOLinkTest, StaleHeartbeatSendsTheSafeWordOnceThenResumes)
{
    struct Case {
        int clampPolarity;  // parameter 92
        int wanted;         // after switching the alarm on
        int safe;           // the same with the clamp interlock on
    };
    const Case cases[] = {{0, 0x004, 0x005}, {1, 0x005, 0x004}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clampPolarity);
        auto* clock = new ManualClock;
        Clock::install(std::unique_ptr<Clock>(clock));
        globals.para.p(92) = c.clampPolarity;
        startLink();
        port->IOSetOut(2, 1);
        port->IOFlashOut();
        ASSERT_GE(board.waitOutputs(0x3FF, c.wanted, 30000), 0);
        ASSERT_TRUE(waitPolls(3));

        LogCapture log;
        const int safeBefore = command1Count(c.safe);
        clock->advanceMs(IOThread::kHeartbeatLimitMs + 1);
        ASSERT_GE(board.waitOutputs(0x3FF, c.safe, 30000), 0);
        const int pollsWhenSafe = polls();
        ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("controlport_thread - main_thread > 10s will timeout exit")) >= 2; }));
        EXPECT_TRUE(port->ioThread()->paused());
        EXPECT_EQ(polls(), pollsWhenSafe) << "the board is left alone while the GUI is stuck";
        EXPECT_EQ(command1Count(c.safe), safeBefore + 1) << "the safe word is sent once";

        int stallEnds = 0;
        port->setStallEndHandler([&] { ++stallEnds; });
        port->updateThreadProtectTiming();
        // Refreshed again while the thread still rests in its pause: the
        // same stall, handled once.
        port->updateThreadProtectTiming();
        EXPECT_EQ(stallEnds, 1) << "the end of one stall is handled once";
        ASSERT_TRUE(waitPolls(5)) << "polling resumes as soon as the heartbeat is fresh";
        ASSERT_GE(board.waitOutputs(0x3FF, c.wanted, 30000), 0) << "the wanted word is restored";
        EXPECT_FALSE(port->ioThread()->paused());
        EXPECT_EQ(command1Count(c.safe), safeBefore + 1);
        port.reset();
        Clock::install(std::make_unique<SteadyClock>());
    }
}

// The board's first word is the safe word, sent as soon as the port is open
// and before any IO thread exists, whatever an earlier run left the board
// at; an end before the IO thread started leaves the safe word of the
// published word as the last word, and no thread starts after it.
TEST_F(IOLinkTest, SafeWordFirstAtTheOpeningAndLastAtAnEndBeforeTheThread)
{
    struct Case {
        int clampPolarity; // parameter 92
        int opening;       // every output off but the clamp interlock on
        int published;     // the alarm output switched on
        int last;          // the same with the clamp interlock on
    };
    const Case cases[] = {{0, 0x001, 0x004, 0x005}, {1, 0x000, 0x005, 0x004}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clampPolarity);
        globals.para.p(92) = c.clampPolarity;
        // The fresh board has every output at 0: the clamp interlock off
        // (plain polarity); the case before leaves it on.
        const int64_t before = BoardEmulator::nowNs();
        createPort();
        ASSERT_TRUE(port->portOpened());
        ASSERT_GE(board.waitCommand1(c.opening, before, 30000), 0) << "no safe word at the opening";
        EXPECT_EQ(board.outputs(), c.opening);
        EXPECT_EQ(port->ioThread(), nullptr);

        port->IOSetOut(2, 1);
        port->IOFlashOut();
        const int64_t published = BoardEmulator::nowNs();
        port->leaveBoardSafe();
        ASSERT_GE(board.waitCommand1(c.last, published, 30000), 0) << "no safe word at the end";
        EXPECT_EQ(board.command1History().back().value, c.last);
        const int polled = polls();
        port->InitIOThread();
        EXPECT_EQ(port->ioThread(), nullptr) << "nothing reaches the board after the last word";
        EXPECT_EQ(polls(), polled);
        port.reset();
    }
}

TEST_F(IOLinkTest, ValueRequestsDoNotDisturbPolling)
{
    startLink();
    ASSERT_TRUE(board.waitCommandCount(4, 1, 30000));
    EXPECT_EQ(board.commandCount(3), 1);
    EXPECT_GE(polls(), 208);
    board.setInput(1, true);
    ASSERT_TRUE(waitFor([&] { return changes >= 1; }));
    EXPECT_EQ(seen.back(), 0x002);
}

// The hand-over to the GUI thread, whatever the slots do: an input change
// and a silence are noted while the GUI thread is held up; the slot of that
// input change, or of the silence, runs a loop of events (an inspection on
// the pool, a modal box), inside which the board answers again, falls silent again and its
// inputs change. Every change is delivered from within that loop, once and
// in order, and the delivery the slot interrupted then ends: the state told
// is the board's. Without its wake-up descriptor (none left in the process)
// the GUI thread looks for the changes itself, and the log says so.
TEST_F(IOLinkTest, EveryChangeReachesTheGuiThreadOnceWhateverItsSlotsDo)
{
    enum class Loop { Nested, Modal };
    struct Row {
        const char* name;
        Loop loop;
        int rounds;   // the board answers again, with inputs changing, then falls silent again but the last time
        int changes;  // input changes in each round
        bool refused; // no wake-up descriptor for the hand-over
        bool atSilence = false; // the loop runs in the slot told of the silence, not of the input change
    };
    const Row rows[] = {
        {"a nested loop of events", Loop::Nested, 1, 1, false},
        {"a modal box", Loop::Modal, 1, 1, false},
        {"many changes within a nested loop", Loop::Nested, 4, 6, false},
        {"no wake-up descriptor, a modal box", Loop::Modal, 2, 3, true},
        {"a modal box told of the silence", Loop::Modal, 2, 3, false, true},
        {"a nested loop told of the silence", Loop::Nested, 1, 2, false, true},
    };
    useManualClock();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The board and the globals as at the start.
        board.setSilent(false);
        board.setRawInputs(0);
        {
            PriorityLocker lock(pMutexIO);
            gDataIn = 0;
            gInputRises = 0;
            gInputFalls = 0;
            gInputEdges.reset();
        }
        seen.clear();
        ThreadWake::refuseDescriptors(row.refused);
        startLink();
        ThreadWake::refuseDescriptors(false);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(log.contains(QStringLiteral("no wake-up descriptor for the hand-over to the GUI thread")), row.refused);

        // Link changes as the GUI thread gets them. One told twice makes the
        // delivery run on for ever: no test can end it, so it ends the program.
        const int linkChanges = 2 * row.rounds;
        std::vector<bool> told;
        std::vector<int> expected{0x001};
        int word = 0x001;
        // Inside the slot's loop: the rounds, each change waited for.
        const auto rounds = [&] {
            for (int r = 0; r < row.rounds; ++r) {
                for (int c = 0; c < row.changes; ++c) {
                    word = (word * 5 + 3) & 0x3FF;
                    if (word == expected.back())
                        word ^= 0x100;
                    board.setRawInputs(word);
                    expected.push_back(word);
                    if (c == 0)
                        board.setSilent(false); // the board answers again with its new inputs
                    ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back() == word; })) << "round " << r;
                }
                ASSERT_TRUE(waitFor([&] { return told.size() == size_t(2 * r + 2); })) << "no return told in round " << r;
                if (r + 1 < row.rounds) {
                    ASSERT_TRUE(boardAnswers(false, true));
                    ASSERT_TRUE(waitFor([&] { return told.size() == size_t(2 * r + 3); })) << "no silence told in round " << r;
                }
            }
        };
        int loops = 0;
        const auto runLoop = [&] {
            if (loops++ > 0)
                return;
            if (row.loop == Loop::Nested) {
                QEventLoop loop;
                QTimer::singleShot(0, &loop, [&] {
                    rounds();
                    loop.quit();
                });
                loop.exec();
            } else {
                QDialog box;
                QTimer::singleShot(0, &box, [&] {
                    rounds();
                    box.accept();
                });
                box.exec();
            }
        };
        QObject::connect(port.get(), &ControlPort::sigLinkState, &receiver, [&](bool alive) {
            told.push_back(alive);
            if (told.size() > size_t(linkChanges + 8)) {
                std::fprintf(stderr, "the hand-over delivers link changes without end (%s)\n", row.name);
                std::abort();
            }
            if (row.atSilence && !alive)
                runLoop();
        });
        port->setInputChangeHandler(&receiver, [&] {
            if (!row.atSilence)
                runLoop();
        });

        // Held up: an input change, then a silence, noted before any delivery.
        board.setRawInputs(0x001);
        ASSERT_TRUE(heldUpUntil([] { return inputWord() == 0x001; })) << "the input change is not seen";
        ASSERT_TRUE(boardAnswers(false)) << "the silence is not seen";
        EXPECT_TRUE(told.empty() && seen.empty()) << "the GUI thread took no event";

        ASSERT_TRUE(waitFor([&] { return loops > 0 && told.size() == size_t(linkChanges); }));
        ASSERT_TRUE(waitPolls(5));
        QCoreApplication::processEvents();
        std::vector<bool> alternating;
        for (int n = 0; n < linkChanges; ++n)
            alternating.push_back(n % 2 == 1);
        EXPECT_EQ(told, alternating) << "each link change once, in order";
        EXPECT_EQ(seen, expected) << "each input change once, in order";
        EXPECT_TRUE(port->boardAlive());
        EXPECT_EQ(seen.back(), board.rawInputs()) << "the state told is the board's";
        port.reset();
    }
}

// A process out of descriptors (the limit at the lowest free one): the
// polling thread's hand-over falls back to looking from the GUI thread, and
// the thread itself starts and polls all the same, since its start needs no
// descriptor (Qt's usual dispatcher for a new thread needs one, and glib
// ends the process without it).
TEST_F(IOLinkTest, APollingThreadStartsInAProcessOutOfDescriptors)
{
    useManualClock();
    LogCapture log;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    std::atomic<bool> started{false};
    std::unique_ptr<IOThread> thread;
    {
        rlimit none = before;
        none.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        const auto limitBack = qScopeGuard([&before] { ::setrlimit(RLIMIT_NOFILE, &before); });
        thread.reset(new IOThread(nullptr));
        QObject::connect(thread.get(), &QThread::started, thread.get(), [&started] { started = true; },
                         Qt::DirectConnection);
        thread->start();
        ASSERT_TRUE(waitFor([&started] { return started.load(); })) << "the polling thread did not start";
    }
    EXPECT_TRUE(thread->isRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("no wake-up descriptor for the hand-over to the GUI thread")))
        << log.lines().join(QStringLiteral("\n")).toStdString();
    thread.reset();
}

// Changes noted while the GUI thread is held up and not delivered when the
// polling stops are said to be dropped.
TEST_F(IOLinkTest, ChangesNotDeliveredAtTheStopAreLogged)
{
    useManualClock();
    startLink();
    LogCapture log;
    board.setRawInputs(0x004);
    ASSERT_TRUE(heldUpUntil([] { return inputWord() == 0x004; })) << "the input change is not seen";
    ASSERT_TRUE(boardAnswers(false));
    port.reset();
    EXPECT_EQ(log.count(QStringLiteral("polling stopped with 1 input change(s) and 1 board state change(s) not "
                                       "delivered to the GUI thread: dropped")),
              1)
        << log.lines().join(QStringLiteral("\n")).toStdString();
}

// More state changes of the board than the hand-over keeps while the GUI
// thread is held up: the oldest are skipped in pairs (logged), the others
// are delivered in order, and the state told is the board's.
TEST_F(IOLinkTest, BoardChangesPastWhatTheHandOverKeepsAreSkippedInPairs)
{
    useManualClock();
    startLink();
    LogCapture log;
    std::vector<bool> told;
    QObject::connect(port.get(), &ControlPort::sigLinkState, &receiver, [&](bool alive) { told.push_back(alive); });
    const int pairs = 33; // 66 changes, the hand-over keeps 64
    for (int n = 0; n < pairs; ++n) {
        ASSERT_TRUE(boardAnswers(false)) << "silence " << n;
        ASSERT_TRUE(boardAnswers(true)) << "return " << n;
    }
    ASSERT_TRUE(told.empty()) << "the GUI thread took no event";
    ASSERT_TRUE(waitFor([&] { return told.size() >= 64; }));
    ASSERT_TRUE(waitPolls(3));
    QCoreApplication::processEvents();
    std::vector<bool> alternating;
    for (int n = 0; n < 64; ++n)
        alternating.push_back(n % 2 == 1);
    EXPECT_EQ(told, alternating);
    EXPECT_EQ(log.count(QStringLiteral("the oldest 2 are skipped")), 1);
}

TEST(BoardControl, CommandTable)
{
    BoardEmulator board;
    struct Case {
        const char* line;
        const char* answerStart;
        int inputs;
    };
    const Case cases[] = {
        {"inputs 0x005", "ok inputs 0x005", 0x005},
        {"set 9 1", "ok inputs 0x205", 0x205},
        {"set 0 0", "ok inputs 0x204", 0x204},
        {"inputs 1024", "error", 0x204},
        {"set 10 1", "error", 0x204},
        {"silent maybe", "error", 0x204},
        {"corrupt 2 end", "ok", 0x204},
        {"status", "ok inputs 0x204 outputs 0x000 polls 0", 0x204},
        {"", "error", 0x204},
        {"reboot", "error unknown command", 0x204},
    };
    for (const Case& c : cases) {
        bool quit = false;
        EXPECT_TRUE(runBoardCommand(board, QString::fromLatin1(c.line), &quit).startsWith(QLatin1String(c.answerStart))) << c.line;
        EXPECT_FALSE(quit);
        EXPECT_EQ(board.rawInputs(), c.inputs) << c.line;
    }
    bool quit = false;
    EXPECT_TRUE(runBoardCommand(board, QStringLiteral("quit"), &quit).startsWith(QLatin1String("ok")));
    EXPECT_TRUE(quit);
}
