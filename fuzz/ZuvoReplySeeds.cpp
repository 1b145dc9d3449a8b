// Writes seed inputs of the network camera reply fuzz target: the replies a
// camera sends (parameter table, command status, reply without result,
// pictures), each behind one byte that chooses the read sizes.

#include "NetCore/CTask_FormData.h"
#include "NetCore/SCI_ExecObj_Send.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <cstdio>

// Writes three replies with three leading bytes each, as seed0 to seed8. Further arguments are
// ignored, and a file that cannot be opened ends the run with 1.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // The result is not looked at here; without the folder, the first open below fails.
    out.mkpath(QStringLiteral("."));
    QList<CTask_FormData> replies;
    CTask_FormData table;
    table.taskid = QStringLiteral("t1");
    // In the parameter table each value sits in an object of its own, with or without limits.
    table.jsonparts.insert(QStringLiteral("body"),
                           QJsonObject{{"width", QJsonObject{{"value", 64}, {"min", 1}, {"max", 4096}}},
                                       {"gain", QJsonObject{{"value", 2.5}}}});
    replies << table;
    CTask_FormData status;
    status.taskid = QStringLiteral("t2");
    // The command status has bare values instead, one a number and one a boolean.
    status.jsonparts.insert(QStringLiteral("body"), QJsonObject{{"play", 0}, {"aiqWorkingMode", true}});
    replies << status;
    CTask_FormData picture;
    picture.taskid = QStringLiteral("t3");
    picture.jsonparts.insert(QStringLiteral("imagehead"), QJsonObject{{"mediaType", 1}, {"width", 8}});
    // Twelve rows of 8 columns, so the columns agree with the width in the head. The second
    // picture has three channels, which gives the reader both kinds in one reply.
    picture.imageparts.insert(QStringLiteral("image0"), cv::Mat(12, 8, CV_8UC1, cv::Scalar(81)));
    picture.imageparts.insert(QStringLiteral("image1"), cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
    replies << picture;
    int n = 0;
    for (const CTask_FormData& r : replies) {
        // These bytes are 0, 7 and 63, which make first reads of 1, 8 and 64 bytes; 64 is the
        // largest first read the target can choose.
        for (char cut : {'\x00', '\x07', '\x3f'}) {
            QFile f(out.filePath(QStringLiteral("seed%1").arg(n++)));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(QByteArray(1, cut) + SCI_ExecObj_Send::encode(r));
        }
    }
    return 0;
}
