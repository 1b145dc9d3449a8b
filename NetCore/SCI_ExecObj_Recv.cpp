/*
 * Turns the head and body bytes of one message into a CTask_FormData record. The constructor reads
 * the start line and headers, and the Content-Length found there decides through getNeedLength()
 * how many body bytes are still due. Once they have arrived, analysisIntegrality() picks a body
 * parser by content type, and that parser fills formdata. Only then does getFormData() return the
 * whole record; before that it holds just the path, the task id and the session id. A received
 * picture refers to pixels inside the body instead of a copy.
 */
#include "NetCore/SCI_ExecObj_Recv.h"

#include "NetCore/ByteArrayMat.h"
#include "platform/JsonReader.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

// The scan is bounded by size because received bytes need not end in a NUL; without one the whole
// range is decoded.
QString tcpTextUpToNul(const char* data, int size)
{
    const void* nul = std::memchr(data, 0, size_t(size));
    return QString::fromUtf8(data, nul ? int(static_cast<const char*>(nul) - data) : size);
}

namespace {
// The value after the first colon-separated piece, empty pieces dropped.
bool headerValue(const QString& line, QString* value)
{
    QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return false;
    pieces.removeFirst();
    *value = pieces.join(QLatin1Char(':'));
    return true;
}

// Content-Length: a decimal number; not a number reads as 0, a negative one
// as 0 and one past the int range as the largest int (which no size limit
// accepts). `valid` is false for the first two.
int parseContentLength(const QString& text, bool* valid)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    *valid = true;
    if (!ok) {
        // toLongLong() also fails on a number too long for 64 bits. Twenty nines are therefore
        // still a valid, huge length and become the largest int, while "12x" or a long negative
        // number is invalid.
        static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
        if (digits.match(t).hasMatch())
            return std::numeric_limits<int>::max();
        *valid = false;
        return 0;
    }
    if (v < 0) {
        *valid = false;
        return 0;
    }
    return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(v);
}

// An integer member of an image description; 0 when absent, not a number or
// not a whole number within the int range.
int intMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The range is tested before the cast because converting a double outside the int range is
    // undefined. A width of 640.5 gives 0, which the image check later rejects.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

const QByteArray kCrLfCrLf("\r\n\r\n");
} // namespace

SCI_ExecObj_Recv_Base::SCI_ExecObj_Recv_Base(const QByteArray& headBytes, int sessionid_)
    : sessionid(sessionid_), head(tcpTextUpToNul(headBytes.constData(), headBytes.size()))
{
}

SCI_ExecObj_Recv_Base::~SCI_ExecObj_Recv_Base() = default;

void SCI_ExecObj_Recv_Base::addBody(const QByteArray& bytes)
{
    body.append(bytes);
}

QByteArray SCI_ExecObj_Recv_Base::showBody() const
{
    return body;
}

QString SCI_ExecObj_Recv_Base::showHead() const
{
    return head;
}

void SCI_ExecObj_Recv_Base::reserveBody(int bytes)
{
    if (bytes > 0)
        body.reserve(body.size() + bytes);
}

// Headers may come in any order, and a repeated one overwrites the earlier value. The base class
// has already cut the head at its first NUL, so headers behind one are not seen.
SCI_ExecObj_Recv::SCI_ExecObj_Recv(const QByteArray& headBytes, int sessionid_)
    : SCI_ExecObj_Recv_Base(headBytes, sessionid_)
{
    const QStringList lines = head.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("HTTP/1.1"))) {
            if (line.startsWith(QLatin1String("HTTP/1.1"))) {
                method = QStringLiteral("Response");
                isresponse = true;
            } else {
                const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // A start line needs method, path and version. "GET HTTP/1.1" has two pieces,
                // leaves method and url empty, and is refused later by analysisIntegrality().
                if (pieces.size() > 2) {
                    method = pieces.at(0);
                    url = pieces.at(1);
                }
            }
        }
        QString value;
        if (line.contains(QLatin1String("User-Agent")) && headerValue(line, &value))
            taskid = value.remove(QLatin1Char(' '));
        if (line.contains(QLatin1String("Content-Type")) && headerValue(line, &value))
            contenttype = value;
        if (line.contains(QLatin1String("Content-Length"))) {
            bool valid = true;
            // Three cases: a value is parsed, a header with nothing after its colon marks the
            // length invalid, and a line that merely mentions the name without a colon changes
            // nothing.
            if (headerValue(line, &value)) {
                contentlength = parseContentLength(value, &valid);
                contentLengthText = value.trimmed();
                contentLengthValid = valid;
            } else if (line.contains(QLatin1String("Content-Length:"))) {
                // The header is there but holds nothing.
                contentlength = 0;
                contentLengthText.clear();
                contentLengthValid = false;
            }
        }
    }
    formdata.url = url;
    formdata.taskid = taskid;
    formdata.sessionid = sessionid;
}

int SCI_ExecObj_Recv::getNeedLength() const
{
    // Goes negative when too much was fed: a length of 100 with 130 bytes held gives -30. The
    // parsed length is never negative, so the subtraction cannot overflow.
    return contentlength - body.size();
}

// False has two meanings, which the caller tells apart with getNeedLength(): above 0 the body is
// incomplete, otherwise the message is refused. refusal is filled only where a parser gives a
// reason, so it can be empty after a refusal.
bool SCI_ExecObj_Recv::analysisIntegrality()
{
    if (getNeedLength() > 0)
        return false;
    // These two are accepted on their path alone; their body is not parsed, whatever the content
    // type says.
    if ((method == QLatin1String("GET") || method == QLatin1String("PUT")) && !url.isEmpty())
        return true;
    const bool post = method == QLatin1String("POST") && !url.isEmpty();
    if (!post && method != QLatin1String("Response"))
        return false;
    refusal.clear();
    if (contenttype.contains(QLatin1String("application/json")))
        return analysisIntegrality_json(body, formdata, &refusal);
    if (contenttype.contains(QLatin1String("multipart/form-data"))) {
        // The boundary is everything after the first "=", so it has to be the last parameter of
        // the header.
        const int eq = contenttype.indexOf(QLatin1Char('='));
        if (eq < 0)
            return false;
        return analysisIntegrality_multipart(contenttype.mid(eq + 1).toUtf8(), body, formdata, &refusal);
    }
    if (contenttype.contains(QLatin1String("application/octet-stream")))
        return analysisIntegrality_file(body, formdata);
    return false;
}

CTask_FormData SCI_ExecObj_Recv::getFormData() const
{
    return formdata;
}

QString SCI_ExecObj_Recv::describe() const
{
    const QString line = QStringLiteral("method \"%1\" path \"%2\" task \"%3\" type \"%4\" length %5")
                             .arg(method, url, taskid, contenttype)
                             .arg(contentlength);
    return refusal.isEmpty() ? line : line + QStringLiteral(" (") + refusal + QLatin1Char(')');
}

bool SCI_ExecObj_Recv::analysisIntegrality_json(const QByteArray& body, CTask_FormData& form, QString* why)
{
    const JsonReader::Result json = JsonReader::read(body);
    if (!json.ok()) {
        if (why)
            *why = json.error;
        return false;
    }
    // Valid JSON that is not an object, such as an array, is accepted but stored as an empty
    // object, so "body" exists after each success.
    form.jsonparts.insert(QStringLiteral("body"), json.document.isObject() ? json.object() : QJsonObject());
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_file(const QByteArray& body, CTask_FormData& form)
{
    QMap<QString, QByteArray> files;
    // The stream carries no file name, so the bytes are filed under an empty key, and the map
    // assigned below replaces earlier file parts.
    files.insert(QString(), body);
    form.fileparts = files;
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body,
                                                     CTask_FormData& form, QString* why)
{
    thread_local const QRegularExpression namePattern(QStringLiteral(".*name=\"(\\S+)\".*"));
    // Parts are gathered here first and move to form only after the whole body is read. That lets
    // an image description stand before or after its pixels, and a refused message leaves form
    // unchanged. For a name used twice within one map the later part wins.
    QMap<QString, QVariant> texts;      // name -> QJsonObject or QString
    QMap<QString, QByteArray> raws;     // name -> bytes inside `body`
    if (boundary.isEmpty())
        return true;

    int pos = 0;
    while (pos < body.size()) {
        const int at = body.indexOf(boundary, pos);
        if (at < 0)
            break;
        const int partStart = pos;
        const int partSize = at - pos;
        // The 2 skips the line break after the boundary. A body that begins with the boundary
        // gives a first part of size 0, skipped below, and a closing boundary with its line break
        // leaves pos at the end of the body.
        pos = at + boundary.size() + 2;
        if (partSize <= 0)
            continue;
        const char* part = body.constData() + partStart;
        // A view without a copy; it and the content cut from it are valid only as long as body is
        // neither changed nor freed.
        const QByteArray partView = QByteArray::fromRawData(part, partSize);
        const int headEnd = partView.indexOf(kCrLfCrLf);
        if (headEnd < 0)
            continue;
        const QString partHead = tcpTextUpToNul(part, headEnd);
        const int contentStart = headEnd + kCrLfCrLf.size();
        // The 2 drops the line break that stands between the content and the next boundary: "{}"
        // followed by CR LF has 4 bytes left and gives 2. The lower bound of 0 covers a part that
        // ends right after its head.
        const int contentSize = qMax(0, partSize - contentStart - 2);
        const QByteArray content = QByteArray::fromRawData(part + contentStart, contentSize);

        QString name;
        QString type;
        const QStringList lines = partHead.split(QStringLiteral("\r\n"));
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("Content-Disposition"))) {
                // Looked for in the part's head: the content may be megabytes
                // of pixels, and a head that names the part matches first.
                const QRegularExpressionMatch m = namePattern.match(partHead);
                if (m.hasMatch())
                    name = m.captured(1);
            } else if (line.contains(QLatin1String("Content-Type"))) {
                // The type counts only when the line has exactly one colon. Otherwise it stays
                // empty and the part is kept as plain text.
                const QStringList pieces = line.split(QLatin1Char(':'));
                if (pieces.size() == 2)
                    type = pieces.at(1);
            }
        }
        if (name.isEmpty())
            continue;
        if (type.contains(QLatin1String("application/json"))) {
            const JsonReader::Result json = JsonReader::read(content);
            if (json.problem == JsonReader::Problem::NotJson) {
                qWarning().noquote() << QStringLiteral("tcp reader: JSON part \"%1\" is not valid JSON, dropped").arg(name);
                continue;
            }
            if (!json.ok()) {
                if (why)
                    *why = QStringLiteral("JSON part \"%1\": %2").arg(name.left(64), json.error);
                return false;
            }
            texts.insert(name, json.document.isObject() ? json.object() : QJsonObject());
        } else if (type.contains(QLatin1String("application/octet-stream"))) {
            raws.insert(name, content);
        } else {
            texts.insert(name, tcpTextUpToNul(content.constData(), content.size()));
        }
    }

    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const QString& n = it.key();
        if (it.value().userType() != QMetaType::QJsonObject) {
            form.jsonparts.insert(n, it.value());
            continue;
        }
        const QJsonObject o = it.value().toJsonObject();
        // Both marks are needed to treat an object as an image description; with one missing it
        // stays ordinary JSON. The picture is later stored under the description's name, so
        // "cam-info" with datakey "cam" becomes image "cam-info". Raw parts that no description
        // refers to are not passed on.
        if (!o.contains(QLatin1String("data_type")) || !n.contains(QLatin1String("-info"))) {
            form.jsonparts.insert(n, o);
            continue;
        }
        const int channels = intMember(o, "channels");
        const int width = intMember(o, "size_width");
        const int height = intMember(o, "size_height");
        const QString key = o.value(QLatin1String("datakey")).toString();
        const auto raw = raws.constFind(key);
        QString problem;
        // The order matters: raw is read only once it is known to exist, and the first product is
        // compared before channels is multiplied in. Width times height can reach about 2^62, and
        // three times that would overflow 64 bits. A 640 x 480 picture with 3 channels needs
        // exactly 921600 bytes.
        if (raw == raws.cend())
            problem = QStringLiteral("no data part \"%1\"").arg(key);
        else if (channels != 1 && channels != 3)
            problem = QStringLiteral("%1 channels").arg(channels);
        else if (width <= 0 || height <= 0)
            problem = QStringLiteral("size %1 x %2").arg(width).arg(height);
        else if (qint64(width) * qint64(height) > qint64(raw->size())
                 || qint64(width) * qint64(height) * channels != qint64(raw->size()))
            problem = QStringLiteral("%1 x %2 x %3 does not match %4 data bytes")
                          .arg(width).arg(height).arg(channels).arg(raw->size());
        if (!problem.isEmpty()) {
            qWarning().noquote() << QStringLiteral("tcp reader: image \"%1\" dropped: %2").arg(n, problem);
            continue;
        }
        // The pixels stay in the received body; the picture keeps it alive.
        form.imageparts.insert(n, matOverBytes(body, raw->constData(), height, width,
                                               channels == 1 ? CV_8UC1 : CV_8UC3));
    }
    return true;
}
