#include "tests/settings/CraftedPackages.h"

#include "tests/support/ScopedInstallDir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

namespace CraftedPackages {

using PackageCheck::Refusal;

QString Package::name() const { return QStringLiteral("%1 %2").arg(QLatin1String(kind), QString::fromUtf8(form)); }

QByteArray make(const QString& kind, int bytes, const QString& form)
{
    // Made once per test program: the tests of the check, the download and
    // the drive take the same packages.
    static QHash<QString, QByteArray> made;
    const QString key = QStringLiteral("%1 %2 %3").arg(kind).arg(bytes).arg(form);
    if (made.contains(key))
        return made.value(key);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("package") + kind);
    const QString script = QDir(ScopedInstallDir::sourceDir()).filePath(QStringLiteral("tests/settings/make_archive.py"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, kind, out, QString::number(bytes), form}) != 0)
        return QByteArray();
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // Ordinary packages of random bytes stay different from call to call.
    const QByteArray data = f.readAll();
    if (form != QLatin1String("ordinary"))
        made.insert(key, data);
    return data;
}

const QList<Package>& accepted()
{
    static const QList<Package> list = {
        {".tar.gz", "ordinary", 300000, Refusal::None, ""},  {".tar.xz", "ordinary", 300000, Refusal::None, ""},
        {".zip", "ordinary", 300000, Refusal::None, ""},     {".tar.gz", "unicode", 1000, Refusal::None, ""},
        {".tar.xz", "unicode", 1000, Refusal::None, ""},     {".zip", "unicode", 1000, Refusal::None, ""},
        {".tar.gz", "multimember", 1000, Refusal::None, ""},
    };
    return list;
}

const QList<Package>& refused()
{
    static const QList<Package> list = [] {
        QList<Package> l = {
            // A zip whose local header says other than its directory entry.
            {".zip", "method", 1000, Refusal::Inconsistent, "methods"},
            {".zip", "crc", 1000, Refusal::Inconsistent, "CRCs"},
            {".zip", "sizes", 1000, Refusal::Inconsistent, "sizes"},
            {".zip", "name", 1000, Refusal::Inconsistent, "names"},
            {".zip", "flags", 1000, Refusal::Inconsistent, "flags"},
            {".zip", "overlap", 1000, Refusal::Inconsistent, "overlap"},
            {".zip", "gap", 1000, Refusal::Inconsistent, "belong to no entry"},
            {".zip", "zip64", 1000, Refusal::Unsupported, "zip64"},
            {".zip", "lying", kBombBytes, Refusal::TooLarge, "inflates to more than"},
            {".tar.gz", "padded", kBombBytes, Refusal::TooLarge, "inflates to more than"},
            {".tar.xz", "padded", kBombBytes, Refusal::TooLarge, "inflates to more than"},
            {".tar.gz", "hardlink", 1000, Refusal::Link, "hard link"},
            {".tar.xz", "hardlink", 1000, Refusal::Link, "hard link"},
        };
        for (const char* kind : {".tar.gz", ".tar.xz", ".zip"}) {
            l += {
                {kind, "name=../x", 1000, Refusal::UnsafeName, "\"..\""},
                {kind, "name=pkg/../../x", 1000, Refusal::UnsafeName, "\"..\""},
                {kind, "name=/abs", 1000, Refusal::UnsafeName, "absolute"},
                {kind, "name=a\\b", 1000, Refusal::UnsafeName, "backslash"},
                {kind, "name=C:x", 1000, Refusal::UnsafeName, "drive letter"},
                {kind, "symlink", 1000, Refusal::Link, "symbolic link"},
                {kind, "bomb", kBombBytes, Refusal::TooLarge, "more than"},
                {kind, "empty", 1000, Refusal::Empty, "no entry"},
            };
        }
        return l;
    }();
    return list;
}

} // namespace CraftedPackages
