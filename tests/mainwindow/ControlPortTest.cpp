// ControlPort on the GUI thread: output word with polarity, mirror and the
// face gate; publishing; logical input state and edges; the safety door.
// The port is pointed at a device that does not exist, so no board is involved.

#include "tests/mainwindow/IOTestSupport.h"

#include "mainwindow/ControlPort.h"
#include "mainwindow/IOBoardFrames.h"
#include "platform/CrashWrite.h"
#include "platform/PlatformPaths.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<ControlPort> makePort()
{
    // The pattern is set before the constructor runs, because the port publishes its reset word
    // while it is being built. For the same reason a test sets up its parameters first and calls
    // this afterwards.
    PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QStringLiteral("/nonexistent/mouldmon-tty%1"));
    return std::make_unique<ControlPort>();
}

} // namespace

// Parameter 92 + n inverts output n, so {94, 1} makes output 2 rest at 0x004 and drop to 0 when
// switched on. Parameter 153 holds n + 1 to copy output n onto output 3. With 153 = 2, switching
// output 1 on gives 0x002 | 0x008 = 0x00A.
TEST(ControlPortOutputs, PolarityMirrorAndFaceGateTable)
{
    struct Op {
        int index;
        int on;
        uint32_t expected;
    };
    struct Case {
        std::string name;
        std::map<int, int> params;
        int faceVerified;
        uint32_t afterReset;
        // The operations of a case build on each other, so each expected word includes the ones
        // before it: the plain case runs 0x004, 0x005, 0x001, 0x101.
        std::vector<Op> ops;
    };
    // The mirror copies the level, not the on state, and acts on IOSetOut rather than on the
    // reset. With output 0 inverted the reset word is 0x001, and only switching output 0 off
    // explicitly gives 0x009. A direct write to output 3 still takes effect until its source is
    // set again. Indexes 9 and -1 leave the word unchanged.
    const std::vector<Case> cases = {
        {"plain outputs", {}, 0, 0x000, {{2, 1, 0x004}, {0, 1, 0x005}, {2, 0, 0x001}, {8, 1, 0x101}}},
        {"inverted alarm: on clears bit 2", {{94, 1}}, 0, 0x004, {{2, 1, 0x000}, {2, 0, 0x004}}},
        {"inverted NG outputs", {{96, 1}, {97, 1}, {98, 1}, {99, 1}}, 0, 0x0F0, {{5, 1, 0x0D0}}},
        {"output 3 mirrors output 1", {{153, 2}}, 0, 0x000, {{1, 1, 0x00A}, {1, 0, 0x000}, {1, 1, 0x00A}, {3, 0, 0x002}, {3, 1, 0x00A}}},
        {"output 3 mirrors output 2", {{153, 3}}, 0, 0x000, {{2, 1, 0x00C}, {1, 1, 0x00E}}},
        {"mirror takes the level of an inverted output", {{153, 1}, {92, 1}}, 0, 0x001, {{0, 1, 0x000}, {0, 0, 0x009}}},
        {"face gate holds the clamp interlock on", {{169, 1}}, 0, 0x001, {{0, 0, 0x001}, {2, 1, 0x005}, {0, 1, 0x005}}},
        {"face gate with inverted clamp output", {{169, 1}, {92, 1}}, 0, 0x000, {{0, 0, 0x000}, {1, 1, 0x002}}},
        {"face gate open once verified", {{169, 1}}, 1, 0x000, {{0, 1, 0x001}, {0, 0, 0x000}}},
        {"face login not configured", {}, 0, 0x000, {{0, 1, 0x001}, {0, 0, 0x000}}},
        {"no such output", {}, 0, 0x000, {{9, 1, 0x000}, {-1, 1, 0x000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOGlobalsScope globals(c.params);
        // This must be set before the port exists, since the reset word depends on it: with
        // parameter 169 at 1 the word starts as 0x001 when unverified and as 0x000 when verified.
        gisFaceRecognize = c.faceVerified;
        auto port = makePort();
        EXPECT_EQ(port->out, c.afterReset);
        EXPECT_EQ(uint32_t(gDataOut), c.afterReset);  // the constructor publishes the reset word
        for (const Op& op : c.ops) {
            port->IOSetOut(op.index, op.on);
            EXPECT_EQ(port->out, op.expected) << "IOSetOut(" << op.index << ", " << op.on << ")";
            EXPECT_EQ(uint32_t(gDataOut), c.afterReset) << "nothing is published before IOFlashOut";
            // The last case passes 9 and -1 on purpose. A shift by a negative count is undefined,
            // so those indexes are checked through the whole word only.
            if (op.index >= 0 && op.index < ControlPort::kOutputs) {
                EXPECT_EQ(port->IOState(1, op.index), int((op.expected >> op.index) & 1u)) << "raw level, polarity not undone";
            }
        }
    }
}

// The safe word keeps the other bits of its input and forces output 0 to its on level: 0x004
// becomes 0x005, but with the output inverted 0x005 becomes 0x004. With the mirror on output 0,
// bit 3 follows as well, giving 0x00D. The function is static and reads the parameters, so a
// globals scope is enough and no port is built.
TEST(ControlPortOutputs, SafeWordSetsTheClampInterlockOnly)
{
    struct Case {
        std::map<int, int> params;
        uint32_t word;
        uint32_t safe;
    };
    const Case cases[] = {
        {{}, 0x004, 0x005},
        {{}, 0x0F3, 0x0F3},
        {{{92, 1}}, 0x005, 0x004},
        {{{153, 1}}, 0x004, 0x00D},
    };
    for (const Case& c : cases) {
        IOGlobalsScope globals(c.params);
        EXPECT_EQ(ControlPort::safeWordFor(c.word), c.safe);
    }
}

// The frame a crash writes to the board is ready before the port can be
// written and follows every published word and the clamp output's polarity
// (and the output-3 mirror) as the settings have them at each pass.
TEST(ControlPortOutputs, CrashFrameIsTheSafeWordOfThePublishedWord)
{
    struct Step {
        const char* what;
        std::function<void(ControlPort&, WizardPara&)> act;
        int safe; // the safe word the crash frame carries afterwards
    };
    struct Case {
        std::string name;
        std::map<int, int> params;
        int outputsOn; // kept on from the first word (a restored alarm)
        std::vector<Step> steps;
    };
    // Both calls are needed: IOSetOut changes only the pending word, while the crash frame is
    // derived from the published one.
    const auto publish = [](int index, int on) {
        return [index, on](ControlPort& port, WizardPara&) {
            port.IOSetOut(index, on);
            port.IOFlashOut();
        };
    };
    const auto polarity = [](int value) {
        // Applied settings: the next pass takes them (configureInputs, then the publish).
        return [value](ControlPort& port, WizardPara& para) {
            // The reference leads to the parameters of the current globals scope, so the change is
            // visible to the port that is already running. No output is set here, which shows that
            // the frame is rebuilt on a polarity change alone.
            para.p(92) = value;
            port.configureInputs(0);
        };
    };
    // In the restored-alarm case the mask 0x7 survives a full reset, so the frame stays at 0x007.
    // Once keepOutputsOn(0) has dropped the mask, the same reset leaves just the clamp bit, 0x001.
    const std::vector<Case> cases = {
        {"plain clamp output",
         {},
         0,
         {{"the opening", [](ControlPort&, WizardPara&) {}, 0x001},
          {"alarm on", publish(2, 1), 0x005},
          {"clamp released: the crash frame still has it on", publish(0, 0), 0x005},
          {"ejector on", publish(1, 1), 0x007},
          {"all off", [](ControlPort& port, WizardPara&) { port.IOResetAllOut(); port.IOFlashOut(); }, 0x001}}},
        {"inverted clamp output",
         {{92, 1}},
         0,
         {{"the opening", [](ControlPort&, WizardPara&) {}, 0x000}, {"alarm on", publish(2, 1), 0x004}}},
        {"polarity changed by the settings, no new word",
         {},
         0,
         {{"alarm on", publish(2, 1), 0x005}, {"clamp output inverted", polarity(1), 0x004},
          {"back to plain", polarity(0), 0x005}}},
        {"output 3 mirrors the clamp", {{153, 1}}, 0, {{"the opening", [](ControlPort&, WizardPara&) {}, 0x009}}},
        {"a restored alarm's outputs from the opening on",
         {},
         0x7,
         {{"the opening", [](ControlPort&, WizardPara&) {}, 0x007},
          {"every output reset", [](ControlPort& port, WizardPara&) { port.IOResetAllOut(); port.IOFlashOut(); }, 0x007},
          {"no longer kept", [](ControlPort& port, WizardPara&) { port.keepOutputsOn(0); port.IOResetAllOut(); port.IOFlashOut(); },
           0x001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOGlobalsScope globals(c.params);
        // The port is built directly here because makePort does not take the outputs to keep on,
        // so the device pattern has to be set by hand first.
        PlatformPaths::instance().set(QStringLiteral("serialDevicePattern"), QStringLiteral("/nonexistent/mouldmon-tty%1"));
        ControlPort port(nullptr, c.outputsOn);
        // One port runs through all the steps of a case, so the order of the steps matters.
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.act(port, globals.para);
            uint8_t frame[CrashWrite::kMaxBytes];
            // A wrong length ends the test at once, because the comparison below would otherwise
            // read bytes of the buffer that were never filled.
            ASSERT_EQ(CrashWrite::prepared(frame), kHostFrameSize);
            const HostFrame expected = makeHostFrame(IOCmdSetOutputs, step.safe);
            // The whole frame is compared, not just the word. The failure text takes the word from
            // bytes 2 and 3, low byte first.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame))
                << "frame carries 0x" << std::hex << (frame[2] | frame[3] << 8) << ", not 0x" << step.safe;
        }
    }
    // The prepared frame is static state that outlives the ports of the loop, so it is cleared to
    // keep it from reaching later tests.
    CrashWrite::prepare(nullptr, 0);
}

// The signal depends on a comparison with the last published word, not on how often outputs are
// set or published. Switching output 1 off and on again between two publishes ends at 0x002 once
// more and counts as no change.
TEST(ControlPortOutputs, PublishingSignalsOnlyAChangedWord)
{
    IOGlobalsScope globals;
    auto port = makePort();
    QSignalSpy spy(port.get(), &ControlPort::sigIOChange);
    port->IOFlashOut();
    EXPECT_EQ(spy.count(), 0);  // the reset word was published already
    port->IOSetOut(1, 1);
    port->IOFlashOut();
    port->IOFlashOut();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(gDataOut, 0x002);
    port->IOSetOut(1, 0);
    port->IOSetOut(1, 1);  // back to the published word before publishing
    port->IOFlashOut();
    EXPECT_EQ(spy.count(), 1);
    port->IOResetAllOut();
    port->IOFlashOut();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(gDataOut, 0);
}

// IOInTrigger reports 1 only on the call that first sees an input turn active, and 0 while it
// stays so. Parameter 83 + n inverts input n, and parameter 135 holds n + 1 to make input 3 a copy
// of input n. Input 3's own bit is then ignored: with 135 = 3, raw 0x00B has bit 3 set but bit 2
// clear, so it reads 0.
TEST(ControlPortInputs, EdgeTable)
{
    struct Step {
        int raw;
        int index;
        int trigger;
        int state;  // IOState(0, index) afterwards
    };
    struct Case {
        std::string name;
        std::map<int, int> params;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"rising edge once while held", {}, {{0x000, 0, 0, 0}, {0x001, 0, 1, 1}, {0x001, 0, 0, 1}, {0x000, 0, 0, 0}, {0x001, 0, 1, 1}}},
        {"inverted input fires on the raw fall", {{85, 1}}, {{0x004, 2, 0, 0}, {0x000, 2, 1, 1}, {0x000, 2, 0, 1}, {0x004, 2, 0, 0}, {0x000, 2, 1, 1}}},
        {"inverted input active from the start does not fire", {{86, 1}}, {{0x000, 3, 0, 1}, {0x000, 3, 0, 1}}},
        {"input 3 copies input 0", {{135, 1}}, {{0x000, 3, 0, 0}, {0x001, 3, 1, 1}, {0x008, 3, 0, 0}}},
        {"input 3 copies input 2", {{135, 3}}, {{0x004, 3, 1, 1}, {0x00B, 3, 0, 0}}},
        {"inputs 4 to 7", {}, {{0x080, 7, 1, 1}, {0x0F0, 4, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOGlobalsScope globals(c.params);
        // Each case needs its own port, since edges are judged against the state remembered from
        // earlier calls.
        auto port = makePort();
        int n = 0;
        for (const Step& s : c.steps) {
            gDataIn = s.raw;
            EXPECT_EQ(port->IOInTrigger(s.index), s.trigger) << "step " << n;
            EXPECT_EQ(port->IOState(0, s.index), s.state) << "step " << n;
            ++n;
        }
    }
}

TEST(ControlPortInputs, SafetyDoorFallSwitchesTheAlarmOff)
{
    struct Case {
        std::string name;
        std::map<int, int> params;
        int doorClosedRaw;   // raw input word while the door is closed
        int doorOpenRaw;
        bool acts;
        uint32_t alarmOn;    // output word with the alarm on
        uint32_t alarmOff;
    };
    // With parameter 170 at 1 or 2 the door has no effect, so the alarm word is the same before
    // and after the door opens.
    const std::vector<Case> cases = {
        {"standard machine", {}, 0x002, 0x000, true, 0x004, 0x000},
        {"inverted door input", {{84, 1}}, 0x000, 0x002, true, 0x004, 0x000},
        {"inverted alarm output", {{94, 1}}, 0x002, 0x000, true, 0x000, 0x004},
        {"two-colour machine", {{170, 1}}, 0x002, 0x000, false, 0x004, 0x004},
        {"turntable machine", {{170, 2}}, 0x002, 0x000, false, 0x004, 0x004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOGlobalsScope globals(c.params);
        auto port = makePort();
        // A full pass with the door closed comes first, so that the port remembers it as closed.
        // Without that there would be no fall to detect later, and edges from this set-up could
        // mix with the one under test.
        gDataIn = c.doorClosedRaw;
        for (int i = 0; i < 8; ++i)
            port->IOInTrigger(i);
        port->IOSetOut(2, 1);
        port->IOFlashOut();
        ASSERT_EQ(gDataOut, int(c.alarmOn));
        // The spy starts after the alarm has been published, so the only signal it can count is
        // the one from the door.
        QSignalSpy spy(port.get(), &ControlPort::sigIOChange);

        gDataIn = c.doorOpenRaw;
        port->IOInTrigger(0);  // the door edge is acted on from the first index of the pass
        EXPECT_EQ(gisSafeDoorOpen, c.acts ? 1 : 0);
        EXPECT_EQ(gDataOut, int(c.alarmOff)) << "published at once";
        port->IOInTrigger(1);  // and again, harmlessly, at its own index
        EXPECT_EQ(gDataOut, int(c.alarmOff));
        EXPECT_EQ(spy.count(), c.acts ? 1 : 0);

        // The flag is cleared by hand while the door stays open. If the port acted on the level
        // instead of the edge, the next call would set it again.
        gisSafeDoorOpen = 0;
        port->IOInTrigger(0);  // no edge any more
        EXPECT_EQ(gisSafeDoorOpen, 0);
    }
}
