#include "face/FaceFolder.h"

#include "platform/FileSteps.h"
#include "platform/LeftoverFiles.h"
#include "platform/SmallFile.h"
#include "platform/TemporaryName.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes a folder's entries to the disk; a failure is logged and its errno
// kept in `flushError` when that is given and holds none yet.
void flushFolder(const QString& folder, int* flushError)
{
    QString error;
    if (SmallFile::flushToDisk(folder, &error))
        return;
    const int why = errno ? errno : EIO;
    qWarning().noquote() << "face folder:" << error;
    if (flushError && *flushError == 0)
        *flushError = why;
}

bool allZero(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

// The values of a face file of the right size.
std::array<float, FaceFolder::kFaceFileSize / 4> valuesOf(const QByteArray& bytes)
{
    std::array<float, FaceFolder::kFaceFileSize / 4> values{};
    std::memcpy(values.data(), bytes.constData(), sizeof values);
    return values;
}

// No descriptor holds a value that is no number or of a size far beyond
// any of its values.
bool anyValueUnfit(const std::array<float, FaceFolder::kFaceFileSize / 4>& values)
{
    return std::any_of(values.cbegin(), values.cend(),
                       [](float v) { return !std::isfinite(v) || std::fabs(v) > FaceFolder::kLargestValue; });
}

// The longest run of values of almost no size.
int longestTinyRun(const std::array<float, FaceFolder::kFaceFileSize / 4>& values)
{
    int longest = 0;
    int run = 0;
    for (const float v : values) {
        run = std::fabs(v) < FaceFolder::kTinyValue ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

int longestZeroRun(const QByteArray& bytes)
{
    int longest = 0;
    int run = 0;
    for (const char c : bytes) {
        run = c == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Whether a file or link of that name is there (a dangling link too).
bool isThere(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool renameNoReplace(const QString& from, const QString& to, int* error)
{
    if (isThere(to)) {
        *error = EEXIST;
        return false;
    }
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

// Removes `path` and, for a folder, everything in it (links are removed, never
// followed); true when nothing of it is left.
bool removeTree(const QString& path, int depth)
{
    const QFileInfo info(path);
    const QByteArray native = QFile::encodeName(path);
    if (info.isDir() && !info.isSymLink()) {
        bool emptied = depth < 16;
        const QDir dir(path);
        for (const QString& entry :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!emptied)
                break;
            emptied = removeTree(dir.filePath(entry), depth + 1);
        }
        if (!emptied || ::rmdir(native.constData()) != 0) {
            qWarning().noquote() << "the set-aside face folder" << path
                                 << "cannot be removed:" << systemError(emptied ? errno : ENOTEMPTY);
            return false;
        }
        FileSteps::passed("face: set-aside folder removed");
        return true;
    }
    if (::unlink(native.constData()) != 0) {
        qWarning().noquote() << "the set-aside face file" << path << "cannot be removed:" << systemError(errno);
        return false;
    }
    FileSteps::passed("face: set-aside file removed");
    return true;
}

} // namespace

FaceFolder::FaceFolder(const QString& path) : path_(QDir(path).absolutePath()) {}

QString FaceFolder::setAsideFolder(int k) const
{
    return path_ + QStringLiteral(".cleared") + (k > 1 ? QStringLiteral(".%1").arg(k) : QString());
}

QStringList FaceFolder::setAsideFolders() const
{
    static_assert(kSetAsideFolders == 100, "the name pattern below counts to 100");
    const QFileInfo self(path_);
    const QRegularExpression own(QStringLiteral("^%1\\.cleared(\\.([2-9]|[1-9][0-9]|100))?$")
                                     .arg(QRegularExpression::escape(self.fileName())));
    QStringList found;
    for (const QString& name : self.absoluteDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                            QDir::NoDotAndDotDot)) {
        if (own.match(name).hasMatch())
            found << self.absoluteDir().absoluteFilePath(name);
    }
    return found;
}

QString FaceFolder::fileName(int number)
{
    return QStringLiteral("%1.dat").arg(number);
}

int FaceFolder::numberOf(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".dat")))
        return 0;
    const QString base = fileName.left(fileName.size() - 4);
    bool ok = false;
    const int n = base.toInt(&ok);
    return ok && n >= 1 && QString::number(n) == base ? n : 0;
}

FaceFolder::Content FaceFolder::judge(const QByteArray& bytes)
{
    if (bytes.size() <= kFaceFileSize && allZero(bytes))
        return Content::Nothing;
    if (bytes.size() != kFaceFileSize)
        return Content::Damaged;
    // A quarter of a face in zeros (32 values' worth of zero bytes, wherever
    // they lie) is no descriptor: the network gives an exact 0 rarely, never
    // a run of them. It is what a zeroed block of the file leaves.
    if (longestZeroRun(bytes) >= kZeroRunLimit)
        return Content::Damaged;
    // The last byte of a face is the sign and the top of the exponent of its
    // last value: 0 only for a value below 2^-125 in size, which the
    // descriptor network never gives (nor does the enrolment store it). A
    // face file ending in a zero byte was filled with zeros at its end.
    if (bytes.at(kFaceFileSize - 1) == 0)
        return Content::Damaged;
    // Bytes that are no descriptor's: an erased block (all 0xFF: values that
    // are no number), infinities, values of an astronomic size (text, random
    // bytes), or a run of more than a quarter of the values of almost no
    // size (which sits at the zero point like zeros, and so at the same
    // distance from every face).
    const auto values = valuesOf(bytes);
    if (anyValueUnfit(values) || longestTinyRun(values) >= kTinyRunLimit)
        return Content::Damaged;
    return Content::Face;
}

QStringList FaceFolder::faceFiles() const
{
    QStringList names = QDir(path_).entryList({QStringLiteral("*dat")}, QDir::Files);
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        bool okA = false, okB = false;
        const qlonglong na = QFileInfo(a).completeBaseName().toLongLong(&okA);
        const qlonglong nb = QFileInfo(b).completeBaseName().toLongLong(&okB);
        if (okA != okB)
            return okA;
        return okA ? na < nb : a < b;
    });
    return names;
}

QMap<int, QString> FaceFolder::numberedFiles() const
{
    QMap<int, QString> files;
    for (const QString& name : QDir(path_).entryList({QStringLiteral("*dat")}, QDir::Files)) {
        if (const int n = numberOf(name))
            files.insert(n, name);
    }
    return files;
}

std::optional<QByteArray> FaceFolder::read(const QString& name) const
{
    const QString path = QDir(path_).filePath(name);
    const std::optional<QByteArray> bytes = SmallFile::readRegular(path, kFaceFileSize + 1);
    if (!bytes) {
        qWarning().noquote() << "face file" << path << "cannot be read; it is not loaded";
        return std::nullopt;
    }
    if (judge(*bytes) != Content::Face) {
        qWarning().noquote() << "face file" << path << "holds no whole face (" << bytes->size()
                             << "bytes read); it is not loaded";
        return std::nullopt;
    }
    return bytes;
}

bool FaceFolder::renumber(int from, int to, int* flushError) const
{
    const QDir dir(path_);
    const QString source = dir.absoluteFilePath(fileName(from));
    const QString target = dir.absoluteFilePath(fileName(to));
    int error = 0;
    if (!renameNoReplace(source, target, &error)) {
        if (error == EEXIST)
            qWarning().noquote() << "face file" << source << "is not renumbered:" << target << "is there";
        else
            qWarning().noquote() << "face file" << source << "cannot be renamed to" << target << ":"
                                 << systemError(error);
        return false;
    }
    flushFolder(path_, flushError);
    FileSteps::passed("face: file renumbered");
    return true;
}

int FaceFolder::flush() const
{
    int error = 0;
    flushFolder(path_, &error);
    return error;
}

bool FaceFolder::setAside(const QString& name) const
{
    const QDir dir(path_);
    const QString source = dir.absoluteFilePath(name);
    constexpr int kNames = 100;
    for (int k = 1; k <= kNames; ++k) {
        const QString aside = name + QStringLiteral(".damaged") + (k > 1 ? QStringLiteral(".%1").arg(k) : QString());
        const QString target = dir.absoluteFilePath(aside);
        int error = 0;
        if (renameNoReplace(source, target, &error)) {
            SmallFile::syncFolder(path_);
            FileSteps::passed("face: damaged file set aside");
            qWarning().noquote() << "face file" << source << "holds no whole face (cut short or filled with zeros);"
                                 << "set aside as" << target << "and not loaded";
            return true;
        }
        if (error != EEXIST) {
            qWarning().noquote() << "face file" << source << "holds no whole face and cannot be set aside as"
                                 << target << ":" << systemError(error) << "; it is not loaded";
            return false;
        }
    }
    qWarning().noquote() << "face file" << source << "holds no whole face and is not set aside:" << kNames
                         << "damaged files of its name are there already; it is not loaded";
    return false;
}

void FaceFolder::repair() const
{
    finishClear();
    LeftoverFiles::remove(path_, QRegularExpression(QStringLiteral("^[1-9][0-9]*\\.dat\\.part$")),
                          QStringLiteral("face file"));
    LeftoverFiles::remove(path_,
                          QRegularExpression(QLatin1Char('^') +
                                             TemporaryName::expression(QStringLiteral("[1-9][0-9]*\\.dat")) +
                                             QLatin1Char('$')),
                          QStringLiteral("face file"));
    const QDir dir(path_);
    for (const QString& name : faceFiles()) {
        const QString path = dir.absoluteFilePath(name);
        const std::optional<QByteArray> bytes = SmallFile::readRegular(path, kFaceFileSize + 1);
        if (!bytes)
            continue; // not loaded either; left as it is
        switch (judge(*bytes)) {
        case Content::Face:
            break;
        case Content::Nothing:
            if (numberOf(name) == 0)
                break; // not of the store's own shape: not loaded, left as it is
            if (!QFile::remove(path)) {
                qWarning().noquote() << "face file" << path << "holds no face and cannot be removed";
                break;
            }
            SmallFile::syncFolder(path_);
            FileSteps::passed("face: file of zeros removed");
            qWarning().noquote() << "removed face file" << path << ": it holds no face (an enrolment was cut short)";
            break;
        case Content::Damaged:
            setAside(name);
            break;
        }
    }
    // A deletion cut short, or a file set aside, leaves a gap: the files above
    // it move down, in ascending order, as the deletion itself moves them.
    const QMap<int, QString> files = numberedFiles();
    int next = 1;
    for (auto it = files.cbegin(); it != files.cend(); ++it, ++next) {
        if (it.key() == next)
            continue;
        if (!renumber(it.key(), next))
            return;
        qWarning().noquote() << "face file" << it.value() << "renumbered to" << fileName(next)
                             << "(a gap in the numbers was closed)";
    }
}

bool FaceFolder::finishClear(int* flushError) const
{
    const QStringList folders = setAsideFolders();
    bool removed = true;
    for (const QString& aside : folders) {
        if (!removeTree(aside, 0)) {
            removed = false;
            continue;
        }
        qInfo().noquote() << "removed" << aside << ", the faces of a clear-all";
    }
    if (!folders.isEmpty())
        flushFolder(QFileInfo(path_).absolutePath(), flushError);
    return removed;
}

bool FaceFolder::clearAll(int* diskError) const
{
    const QString parent = QFileInfo(path_).absolutePath();
    // What earlier clears left goes first. What of it cannot be removed stays
    // (never read) and the faces take the next free set-aside name: it never
    // keeps faces from being revoked.
    finishClear();
    QString aside;
    for (int k = 1; k <= kSetAsideFolders && aside.isEmpty(); ++k) {
        if (!isThere(setAsideFolder(k)))
            aside = setAsideFolder(k);
    }
    if (aside.isEmpty()) {
        qWarning().noquote() << "the faces are not cleared:" << kSetAsideFolders << "folders" << setAsideFolder()
                             << "... of earlier clears cannot be removed";
        return false;
    }
    int error = 0;
    if (!renameNoReplace(path_, aside, &error)) {
        if (error != ENOENT) {
            qWarning().noquote() << "the faces are not cleared:" << path_ << "cannot be set aside as" << aside
                                 << ":" << systemError(error);
            if (diskError)
                *diskError = error;
            return false;
        }
        qWarning().noquote() << "the face folder" << path_ << "was not there; no face to clear";
    } else {
        // The one step of the clear: the faces are gone from here on, on
        // the disk once this flush is.
        flushFolder(parent, diskError);
        FileSteps::passed("face: folder set aside");
    }
    if (QDir(parent).mkdir(QFileInfo(path_).fileName())) {
        flushFolder(parent, diskError);
        FileSteps::passed("face: folder made anew");
    } else {
        qWarning().noquote() << "the face folder" << path_ << "cannot be made anew; a start makes it";
    }
    if (!finishClear(diskError))
        qWarning().noquote() << "the cleared faces in" << aside << "are removed at the next start";
    return true;
}
