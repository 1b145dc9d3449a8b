// Writes the seed corpus of the TCP reader fuzz target: messages made by the
// writer (JSON, images, files, pipelined messages), each behind one byte that
// chooses how the fuzz target cuts the stream into reads.

#include "NetCore/SCI_ExecObj_Send.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

// Collects eight byte streams and writes each three times, giving seed_000 to seed_023. Returns 2
// for a wrong argument count and 1 when the folder or a seed cannot be written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;

    QList<QByteArray> seeds;
    // The smallest case: a form with nothing set.
    seeds << SCI_ExecObj_Send::encode(CTask_FormData());

    CTask_FormData request;
    request.url = QStringLiteral("/getparams");
    request.taskid = QStringLiteral("vivadozo#20260101_080000_000_1");
    request.jsonparts.insert(QStringLiteral("body"), QJsonObject{{"exposure", 1200}, {"name", "cam 1"}});
    seeds << SCI_ExecObj_Send::encode(request);

    CTask_FormData reply = request;
    reply.url.clear();
    // Two messages back to back in one stream, so the reader has to find where the first ends.
    seeds << SCI_ExecObj_Send::encode(reply) + SCI_ExecObj_Send::encode(request);

    CTask_FormData images;
    images.taskid = QStringLiteral("img");
    images.jsonparts.insert(QStringLiteral("head"), QJsonObject{{"frame", 3}});
    // Both images hold 12 bytes (3 x 4 x 1 and 2 x 2 x 3), and a newly allocated Mat has no row
    // padding, so one flat index reaches every byte.
    cv::Mat grey(3, 4, CV_8UC1);
    cv::Mat colour(2, 2, CV_8UC3);
    for (int i = 0; i < 12; ++i)
        grey.data[i] = uchar(i * 20);
    for (int i = 0; i < 12; ++i)
        colour.data[i] = uchar(255 - i);
    images.imageparts.insert(QStringLiteral("grey"), grey);
    images.imageparts.insert(QStringLiteral("rgb"), colour);
    seeds << SCI_ExecObj_Send::encode(images);
    images.url = QStringLiteral("/picture");
    seeds << SCI_ExecObj_Send::encode(images);

    // The folder is deleted with this object, so it has to outlive the encode calls that are given
    // its paths.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("pic.bin"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        // The length is explicit because the data contains zero bytes, at which a plain C string
        // would end.
        f.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        f.close();
    }
    CTask_FormData file;
    file.taskid = QStringLiteral("file");
    file.fileparts.insert(path, QByteArray());
    seeds << SCI_ExecObj_Send::encode(file);
    file.fileparts.clear();
    // This path is never created, which covers a file part without a file behind it.
    file.fileparts.insert(tmp.filePath(QStringLiteral("missing.bin")), QByteArray());
    seeds << SCI_ExecObj_Send::encode(file);
    // Written by hand, not by the encoder: a request without a body, with a colon inside a header
    // value.
    seeds << QByteArray("GET /status HTTP/1.1\r\nUser-Agent: a b:c\r\n\r\n");

    int n = 0;
    for (const QByteArray& s : seeds) {
        // The fuzz target's first read is 1 + cut % 64 bytes, so these give first reads of 1, 6
        // and 41 bytes.
        for (char cut : {char(0), char(5), char(40)}) {
            QFile seed(out.filePath(QStringLiteral("seed_%1").arg(n++, 3, 10, QLatin1Char('0'))));
            if (!seed.open(QIODevice::WriteOnly) || seed.write(QByteArray(1, cut) + s) < 0)
                return 1;
        }
    }
    std::printf("%d seeds written to %s\n", n, argv[1]);
    return 0;
}
