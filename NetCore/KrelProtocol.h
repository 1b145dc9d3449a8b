#pragma once
// The KREL text protocol shared by the IO box and the smart cameras: frames
// "<role;number;uuid;params...>" in single UDP datagrams, the IO bit strings
// (bit 0 first), the cell-configuration text and the records both nodes parse
// frames into.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One received frame at the IO box.
struct KREL_Procotol_IO {
    QString ip;                         // sender's address
    int port = -1;                      // sender's source port
    QString role = QStringLiteral("E"); // field 0
    int number = 0;                     // field 1; 0 when it is no number
    QString uuid;                       // field 2
    QString param1;                     // first parameter of messages 2 and 4
    QString param2;                     // second parameter of messages 2 and 4
};

// One device of a cell.
struct KREL_Procotol_Device_Cell {
    QString uuid;
    QString address;
    int index = 0;   // 1-based position of a sub camera in the file it was loaded from
};

// One received frame at a camera with a cell configuration; also a camera's
// own cell configuration.
struct KREL_Procotol_Struct {
    QString ip;
    int port = -1;
    QString role;
    int number = 0;
    QString uuid;
    QString machineId;
    KREL_Procotol_Device_Cell io;
    KREL_Procotol_Device_Cell mainCamera;
    QList<KREL_Procotol_Device_Cell> subCameras;
    QString cfgText;
};

// One sub camera known to a main camera.
struct KREL_WorkCamera {
    QString uuid;
    QString address;
    qint64 lastSeenMs = 0;   // wall-clock ms of the last sign of life
    QString info;
};
using KREL_WorkDevices = QMap<QString, KREL_WorkCamera>;

Q_DECLARE_METATYPE(KREL_Procotol_IO)
Q_DECLARE_METATYPE(KREL_Procotol_Struct)
Q_DECLARE_METATYPE(KREL_WorkDevices)

// Role letters.
constexpr char kKrelRoleApp = 'A';
constexpr char kKrelRoleIo = 'S';
constexpr char kKrelRoleCamera = 'C';

// A frame as every receiver reads it: the text before the first NUL of the
// receive buffer, without spaces and without one trailing carriage return,
// "<" ... ">" around at least three characters, split at ";".
struct KrelFrame {
    QString inner;         // the text between the angle brackets
    QStringList parts;     // inner split at ";", empty parts kept (at least 2)
    QString role;          // part 0
    int number = 0;        // part 1 as a decimal number, 0 when it is none
    QString uuid;          // part 2, empty when there are only two parts
};
// False for a format error.
bool krelReadFrame(const QByteArray& recvbuf, KrelFrame* frame);

// "<" fields joined by ";" ">".
QString krelFrame(const QStringList& fields);

// IO word to its 8-character bit string, bit 0 first ("10100000" is 5).
QString krelBitsFromWord(int word);
// Bit string to IO word: every character that is a digit d at position i adds
// d << i; positions from 31 on are ignored.
int krelWordFromBits(const QString& bits);

// "(machine);(io uuid;io address);(main uuid;main address);(sub;address;...)".
QString krelMakeCellText(const KREL_Procotol_Struct& cell);
// Parses a cell-configuration text into a fresh record assigned to `cell`;
// false (and `cell` untouched) when the text does not have the four groups.
bool krelParseCellText(const QString& text, KREL_Procotol_Struct& cell);
// The cell-configuration text of a message 21 answer ("C;21;uuid;text") or a
// message 22 request ("A;22;uuid;text"); false when the frame does not match.
bool krelCellTextOf21(const QString& inner, QString* text);
bool krelCellTextOf22(const QString& inner, QString* text);
