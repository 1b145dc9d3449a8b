/*
 * Turns one line of text into a call on the board emulator and gives back a one-line answer. The
 * line is split into words: the first picks the command, and the next two are tried as numbers
 * before the command is looked at. Each branch checks its own arguments and answers with a usage
 * error before it touches the board, so a refused line changes nothing. No state is kept here
 * between calls; it all lives in the emulator.
 */
#include "tools/board/BoardControl.h"

#include "tools/board/BoardEmulator.h"

#include <QStringList>

namespace {

// Reads hex after a 0x prefix and decimal otherwise: "0x1F" and "31" both give 31. A text that
// does not parse leaves *value as it was. A minus sign is accepted, so the commands have to check
// the lower bound themselves.
bool number(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                           : text.toInt(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

// Pads to three hex digits, enough for the ten-bit words: 5 becomes 0x005.
QString hex3(int v) { return QStringLiteral("0x%1").arg(v, 3, 16, QLatin1Char('0')); }

} // namespace

QString runBoardCommand(BoardEmulator& board, const QString& line, bool* quit)
{
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("error empty command");
    const QString cmd = w[0].toLower();
    int a = 0;
    int b = 0;
    // A missing word and an unreadable one look the same here: the flag is false and the number
    // stays 0. A command that needs a number must therefore test the flag, since 0 is often a
    // valid value.
    const bool hasA = w.size() > 1 && number(w[1], &a);
    const bool hasB = w.size() > 2 && number(w[2], &b);
    const QString usage = QStringLiteral("error usage: ");

    if (cmd == QLatin1String("status")) {
        return QStringLiteral("ok inputs %1 outputs %2 polls %3 cmd1 %4 cmd3 %5 cmd4 %6")
            .arg(hex3(board.rawInputs()), hex3(board.outputs()))
            .arg(board.commandCount(2))
            .arg(board.commandCount(1))
            .arg(board.commandCount(3))
            .arg(board.commandCount(4));
    }
    if (cmd == QLatin1String("inputs")) {
        if (!hasA || a < 0 || a > 0x3FF)
            return usage + QStringLiteral("inputs <word 0..0x3ff>");
        board.setRawInputs(a);
        return QStringLiteral("ok inputs %1").arg(hex3(a));
    }
    if (cmd == QLatin1String("set")) {
        // The bounds 0..9 match the ten bits of the input word and keep the emulator's shift by
        // this index inside it.
        if (!hasA || !hasB || a < 0 || a > 9 || (b != 0 && b != 1))
            return usage + QStringLiteral("set <input 0..9> <0|1>");
        board.setInput(a, b == 1);
        return QStringLiteral("ok inputs %1").arg(hex3(board.rawInputs()));
    }
    if (cmd == QLatin1String("pulse")) {
        if (!hasA || !hasB || a < 0 || a > 9 || b < 1 || b > 600000)
            return usage + QStringLiteral("pulse <input 0..9> <ms>");
        board.pulse(a, b);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("silent")) {
        const QString arg = w.value(1).toLower();
        if (arg != QLatin1String("on") && arg != QLatin1String("off"))
            return usage + QStringLiteral("silent <on|off>");
        board.setSilent(arg == QLatin1String("on"));
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("garbage")) {
        if (!hasA || a < 1 || a > 4096)
            return usage + QStringLiteral("garbage <n 1..4096>");
        std::vector<uint8_t> bytes;
        // Every third byte is the start byte 0x5F, so the host meets false frame starts before the
        // real one: n = 5 gives 5F 30 55 5F 9F.
        for (int i = 0; i < a; ++i)
            bytes.push_back(uint8_t(i % 3 == 0 ? 0x5F : (i * 37 + 11) & 0xFF));
        board.injectGarbage(bytes);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("drop")) {
        if (!hasA || a < 0)
            return usage + QStringLiteral("drop <n>");
        board.setDropEvery(a);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("corrupt")) {
        // With no second argument the checksum is spoiled; a word other than the two kinds is
        // refused.
        const QString kind = w.value(2, QStringLiteral("checksum")).toLower();
        if (!hasA || a < 0 || (kind != QLatin1String("checksum") && kind != QLatin1String("end")))
            return usage + QStringLiteral("corrupt <n> [checksum|end]");
        board.corruptNext(a, kind == QLatin1String("end") ? BoardEmulator::Corruption::EndMark
                                                          : BoardEmulator::Corruption::Checksum);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("split")) {
        // Both numbers are required even to turn splitting off, as in "split 0 0".
        if (!hasA || !hasB || a < 0 || b < 0)
            return usage + QStringLiteral("split <at> <delay-us>");
        board.setSplitReplies(a, b);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("latency")) {
        if (!hasA || a < 0)
            return usage + QStringLiteral("latency <us>");
        board.setReplyLatencyUs(a);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("line-time")) {
        if (!hasA || a < 0)
            return usage + QStringLiteral("line-time <us per byte>");
        board.setLineTimeUs(a);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("apply-delay")) {
        if (!hasA || a < 0)
            return usage + QStringLiteral("apply-delay <ms>");
        board.setApplyDelayMs(a);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("burst")) {
        if (!hasA || a < 0 || a > 64)
            return usage + QStringLiteral("burst <n 0..64>");
        board.injectValueBurst(a);
        return QStringLiteral("ok");
    }
    if (cmd == QLatin1String("quit")) {
        // Only the flag is set, and the answer is still returned; ending is up to the caller, who
        // may pass null.
        if (quit)
            *quit = true;
        return QStringLiteral("ok bye");
    }
    return QStringLiteral("error unknown command: %1").arg(cmd);
}
