/*
 * Reads and formats the small text files and finds free file names, keeping no state between
 * calls. Unusable text turns into an empty date or a 0, not an error. parseCounters() and
 * formatCounters() rely on the same order of words, so they must change together.
 */
#include "mainwindow/RecordFiles.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace RecordFiles {

namespace {
constexpr int kCounterLimit = 100000000;

bool named(const QString& path)
{
    // exists() follows a link and is false when the target is missing; isSymLink() still finds the
    // name taken.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
}

QString freeName(const QString& base, const QString& suffix)
{
    QString name = base + suffix;
    for (int n = 2; named(name); ++n)
        name = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
    return name;
}

QString readRecordDate(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The date must stand within the first 256 bytes; simplified() removes line ends and extra
    // blanks.
    const QList<QByteArray> words = f.read(256).simplified().split(' ');
    const QString word = words.isEmpty() ? QString() : QString::fromLatin1(words.first());
    const QDate date = QDate::fromString(word, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        qWarning().noquote() << QStringLiteral("%1 holds no date: '%2'").arg(path, word);
        return QString();
    }
    return word;
}

Counters parseCounters(const QByteArray& text)
{
    Counters c;
    const QList<QByteArray> words = text.simplified().split(' ');
    auto value = [&words](int i) {
        if (i >= words.size())
            return 0;
        bool ok = false;
        const qlonglong v = words[i].toLongLong(&ok);
        // An empty text splits into one empty word, which is read as 0 without a warning.
        if (!ok && !words[i].isEmpty())
            qWarning().noquote() << QStringLiteral("count.txt: '%1' is no number, read as 0")
                                        .arg(QString::fromLatin1(words[i]));
        // The range is checked on the 64-bit value before narrowing, so 3000000000 becomes 0 and
        // does not wrap.
        return (ok && v >= 0 && v <= kCounterLimit) ? int(v) : 0;
    };
    for (int camera = 0; camera < 8; ++camera) {
        // The text "12 1 30 0" gives camera 0 the pair 12 and 1, camera 1 the pair 30 and 0, and
        // the others 0.
        c.all[camera] = value(2 * camera);
        c.fail[camera] = value(2 * camera + 1);
    }
    return c;
}

QByteArray formatCounters(const Counters& c)
{
    QByteArray out;
    for (int camera = 0; camera < 8; ++camera)
        out += QByteArray::number(c.all[camera]) + ' ' + QByteArray::number(c.fail[camera]) + ' ';
    return out;
}

} // namespace RecordFiles
