// The KREL wire format: frame reading, IO bit strings and the
// cell-configuration text.

#include "NetCore/KrelProtocol.h"

#include "tests/NetCore/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
// The receive buffer the listener hands over.
QByteArray buffer(const QByteArray& datagram)
{
    // Zero filling matches a receive buffer that is larger than its datagram: the reader gets 2048
    // bytes whatever the frame's length.
    QByteArray b(2048, '\0');
    // Longer datagrams are cut, not rejected, here. A frame of 3006 bytes loses its closing
    // bracket this way, and that is why the reader then refuses it.
    const int n = qMin(datagram.size(), 2048);
    std::copy(datagram.constData(), datagram.constData() + n, b.data());
    return b;
}
} // namespace

TEST(KrelBitsTest, BitZeroComesFirst)
{
    struct Case {
        int word;
        const char* bits;
    };
    // The writer gives exactly eight characters. 0x1FF has nine bits set, and bit 8 is dropped
    // without notice.
    const Case written[] = {{5, "10100000"}, {1, "10000000"}, {128, "00000001"}, {0, "00000000"}, {0x1FF, "11111111"}};
    for (const Case& c : written)
        EXPECT_EQ(krelBitsFromWord(c.word), QString::fromLatin1(c.bits)) << c.word;

    // Reading is looser than writing. Positions 8 and 9 still count (256 + 512 = 768), a character
    // that is no digit adds nothing but keeps its place ("1x1" is 1 + 4), and digits above 1 are
    // multiplied by their weight.
    const Case read[] = {{5, "10100000"}, {1, "1"},   {2, "2"},         {768, "0000000011"},
                         {5, "1x1"},      {0, ""},    {3, "11000000"},  {9, "9"}};
    for (const Case& c : read)
        EXPECT_EQ(krelWordFromBits(QString::fromLatin1(c.bits)), c.word) << c.bits;
}

TEST(KrelBitsTest, OverlongFieldsStayDefined)
{
    // Positions 31 and later cannot be bits of an int: they are skipped.
    EXPECT_EQ(krelWordFromBits(QString(30, QLatin1Char('0')) + QLatin1Char('1')), 1 << 30);
    // The 1 stands at position 31, which would be the sign bit of a 32-bit int.
    EXPECT_EQ(krelWordFromBits(QString(31, QLatin1Char('0')) + QLatin1Char('1')), 0);
    EXPECT_EQ(krelWordFromBits(QString(2000, QLatin1Char('0')) + QLatin1Char('9')), 0);
    // The nines start at position 8, so they add multiples of 256; the mask leaves the 3 of the
    // first eight characters.
    EXPECT_EQ(krelWordFromBits(QStringLiteral("11000000") + QString(2040, QLatin1Char('9'))) & 0xFF, 3);
    const int nines = krelWordFromBits(QString(2048, QLatin1Char('9')));
    // Positions 0 to 7 add 9 * 255 = 2295, whose low byte is 247. Higher positions cannot alter
    // that byte, so the check does not depend on the full sum, which exceeds an int.
    EXPECT_EQ(nines & 0xFF, 9 * 0xFF & 0xFF);  // low bits as the digits add up
}

// Each row goes through the padded receive buffer, so the reader has to find the frame's end
// itself.
TEST(KrelFrameTest, FrameCases)
{
    struct Case {
        const char* name;
        QByteArray datagram;
        bool ok;
        const char* role;
        int number;
        const char* uuid;
        int parts;
    };
    // The bytes after the carriage return and NULs stand for leftovers in the buffer; they must
    // not reach the last field.
    const QByteArray padded = QByteArray("<S;3;IO1;10000000;00000000>\r") + QByteArray(20, '\0') + "junk";
    // Five characters in front, 2042 times x and the bracket make exactly 2048 bytes. With no NUL
    // to stop at, the reader must respect the buffer's size.
    const QByteArray longest = "<S;3;" + QByteArray(2048 - 6, 'x') + ">";   // fills the buffer, no NUL
    // The parts count includes role and number, and an empty last field counts: "<A;7>" has 2,
    // "<A;7;>" has 3. A number that is not numeric or too large becomes 0 and the frame is still
    // accepted, so callers cannot take a true result as proof of a valid number.
    const Case cases[] = {
        {"heartbeat", "<S;3;IO1;10000000;00000000>", true, "S", 3, "IO1", 5},
        {"blanks anywhere", "< S ;3; IO1;1000 0000 ;00000000 > ", true, "S", 3, "IO1", 5},
        {"carriage return and NUL padding", padded, true, "S", 3, "IO1", 5},
        {"request without uuid", "<A;7>", true, "A", 7, "", 2},
        {"empty uuid", "<A;7;>", true, "A", 7, "", 3},
        {"no closing bracket", "<A;7", false, "", 0, "", 0},
        {"no opening bracket", "A;7>", false, "", 0, "", 0},
        {"four characters", "<AB>", false, "", 0, "", 0},
        {"one part", "<ABC>", false, "", 0, "", 0},
        {"number not a number", "<S;x;IO1>", true, "S", 0, "IO1", 3},
        {"empty", "", false, "", 0, "", 0},
        {"one character", "<", false, "", 0, "", 0},
        {"only a carriage return", "\r", false, "", 0, "", 0},
        {"blanks only", "     ", false, "", 0, "", 0},
        {"fills the buffer", longest, true, "S", 3, "", 3},
        {"longer than the buffer", "<S;3;" + QByteArray(3000, 'y') + ">", false, "", 0, "", 0},
        {"high bytes", "<\xff;21;\x80\x81;x>", true, "\xff", 21, "\x80\x81", 4},
        {"huge number", "<A;99999999999999999999>", true, "A", 0, "", 2},
    };
    for (const Case& c : cases) {
        // A new record for each row keeps fields of an earlier frame from satisfying the checks.
        KrelFrame f;
        const bool ok = krelReadFrame(buffer(c.datagram), &f);
        ASSERT_EQ(ok, c.ok) << c.name;
        if (!ok)
            continue;
        EXPECT_EQ(f.role, QString::fromLatin1(c.role)) << c.name;
        EXPECT_EQ(f.number, c.number) << c.name;
        // The row that fills the buffer has no expected uuid in the table; its length is checked
        // after the loop.
        if (c.parts >= 3 && std::string(c.name) != "fills the buffer") {
            EXPECT_EQ(f.uuid, QString::fromLatin1(c.uuid)) << c.name;
        }
        EXPECT_EQ(f.parts.size(), c.parts) << c.name;
    }
    KrelFrame f;
    ASSERT_TRUE(krelReadFrame(buffer(longest), &f));
    EXPECT_EQ(f.uuid.size(), 2048 - 6);
}

TEST(KrelCellTextTest, WrittenAsFourGroups)
{
    KREL_Procotol_Struct cell;
    // Empty groups are still written, because the reader insists on four.
    EXPECT_EQ(krelMakeCellText(cell), QStringLiteral("();();();()"));

    cell.machineId = QStringLiteral("M1");
    cell.io = {QStringLiteral("IO1"), QStringLiteral("192.168.1.10"), 0};
    cell.mainCamera = {QStringLiteral("CAM1"), QStringLiteral("192.168.1.20"), 0};
    // The last two entries must drop out of the text. The number that ends each record is not
    // written either.
    cell.subCameras = {{QStringLiteral("CAM2"), QStringLiteral("192.168.1.21"), 1},
                       {QStringLiteral("CAM3"), QStringLiteral("192.168.1.22"), 2},
                       {QStringLiteral("CAMX"), QStringLiteral("192.168.1.20"), 3},   // the main camera's address
                       {QStringLiteral("CAMY"), QString(), 4}};                       // no address
    const QString text = krelMakeCellText(cell);
    EXPECT_EQ(text, QStringLiteral("(M1);(IO1;192.168.1.10);(CAM1;192.168.1.20);(CAM2;192.168.1.21;CAM3;192.168.1.22)"));

    // An IO box with an id but no address gives an empty group, not half a pair.
    KREL_Procotol_Struct partial;
    partial.machineId = QStringLiteral("M1");
    partial.io.uuid = QStringLiteral("IO1");
    EXPECT_EQ(krelMakeCellText(partial), QStringLiteral("(M1);();();()"));
}

TEST(KrelCellTextTest, ReadBackAndMalformedTexts)
{
    struct Case {
        const char* text;
        bool ok;
        const char* machine;
        const char* io;
        const char* main;
        int subs;
    };
    // Only the shape of four bracketed groups decides success. A group with the wrong number of
    // fields is read as empty: with C2, its address and a lone C3, the complete pair is dropped as
    // well.
    const Case cases[] = {
        {"(M1);(IO1;192.168.1.10);(CAM1;192.168.1.20);(CAM2;192.168.1.21;CAM3;192.168.1.22)", true, "M1", "IO1",
         "CAM1", 2},
        {"();();();()", true, "", "", "", 0},
        {"(M1);(IO1;10.0.0.2);(C1;10.0.0.3);(C2;10.0.0.4;C3)", true, "M1", "IO1", "C1", 0},   // odd count
        {"(M1);(IO1);(C1;10.0.0.3);()", true, "M1", "", "C1", 0},                             // one part
        {"(M1);(IO1;10.0.0.2);(C1;10.0.0.3)", false, "", "", "", 0},                          // three groups
        {"M1;(IO1;10.0.0.2);(C1;10.0.0.3);()", false, "", "", "", 0},
        {"", false, "", "", "", 0},
    };
    for (const Case& c : cases) {
        KREL_Procotol_Struct cell;
        // Marks the record, so that a failed parse which touched it, or a successful one which
        // kept old contents, shows up.
        cell.ip = QStringLiteral("kept when the text does not match");
        const bool ok = krelParseCellText(QString::fromLatin1(c.text), cell);
        ASSERT_EQ(ok, c.ok) << c.text;
        if (!ok) {
            EXPECT_EQ(cell.ip, QStringLiteral("kept when the text does not match"));
            continue;
        }
        EXPECT_TRUE(cell.ip.isEmpty()) << c.text;   // a fresh record
        EXPECT_EQ(cell.port, -1);
        EXPECT_EQ(cell.machineId, QString::fromLatin1(c.machine)) << c.text;
        EXPECT_EQ(cell.io.uuid, QString::fromLatin1(c.io)) << c.text;
        EXPECT_EQ(cell.mainCamera.uuid, QString::fromLatin1(c.main)) << c.text;
        EXPECT_EQ(cell.subCameras.size(), c.subs) << c.text;
    }
    KREL_Procotol_Struct round;
    const QString example = QStringLiteral("(M1);(IO1;192.168.1.10);(CAM1;192.168.1.20);(CAM2;192.168.1.21;CAM3;192.168.1.22)");
    ASSERT_TRUE(krelParseCellText(example, round));
    // For a complete cell, writing undoes reading exactly, so a camera can hand on what it was
    // given.
    EXPECT_EQ(krelMakeCellText(round), example);
}

// The cell text contains semicolons itself, so it cannot be picked out as one field of the split
// frame; these helpers take all that follows the third field.
TEST(KrelCellTextTest, TextsOfMessages21And22)
{
    QString text;
    EXPECT_TRUE(krelCellTextOf21(QStringLiteral("C;21;CAM2;(M1);();();()"), &text));
    EXPECT_EQ(text, QStringLiteral("(M1);();();()"));
    EXPECT_TRUE(krelCellTextOf22(QStringLiteral("A;22;CAM1;(M1);(IO1;1.2.3.4);();()"), &text));
    EXPECT_EQ(text, QStringLiteral("(M1);(IO1;1.2.3.4);();()"));
    EXPECT_FALSE(krelCellTextOf22(QStringLiteral("A;22;CAM1"), &text));
    // Message 21 carries a cell only in the camera's answer, role C; this text has role A and a
    // single group.
    EXPECT_FALSE(krelCellTextOf21(QStringLiteral("A;21;CAM1;()"), &text));

    // A machine id written with a space is read back without it.
    KREL_Procotol_Struct cell;
    cell.machineId = QStringLiteral("M 1");
    // Takes the whole path of a configuration message: cell to text, text to frame, frame to
    // fields, and back to a cell. The blank is lost in krelReadFrame, which removes blanks
    // anywhere in a frame.
    const QByteArray frame = krelFrame({"A", "22", "CAM1", krelMakeCellText(cell)}).toLatin1();
    KrelFrame f;
    ASSERT_TRUE(krelReadFrame(buffer(frame), &f));
    // The inner text is the frame without its angle brackets, the form both helpers expect.
    ASSERT_TRUE(krelCellTextOf22(f.inner, &text));
    KREL_Procotol_Struct back;
    ASSERT_TRUE(krelParseCellText(text, back));
    EXPECT_EQ(back.machineId, QStringLiteral("M1"));
}
