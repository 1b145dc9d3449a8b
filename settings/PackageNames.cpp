#include "settings/PackageNames.h"

#include "platform/SqliteFile.h"

using PackageCheck::Refusal;
using PackageCheck::Verdict;

namespace {

Verdict refuse(Refusal refusal, const QString& why) { return Verdict{refusal, why}; }

// Bytes a kept name costs beside its own: the hash node and the array.
constexpr qint64 kOverhead = 64;

const QByteArray kPackageStem = QByteArrayLiteral("newupdate");

// Whether a folder of that normal name would take the start script's name.
bool scriptName(const QByteArray& n)
{
    const QByteArray script(PackageNames::kStartScript);
    return n == script || n.endsWith('/' + script);
}

} // namespace

Verdict PackageNames::alone(const QByteArray& name, const QString& what)
{
    const QString wrong = PackageCheck::unsafeName(name);
    if (!wrong.isEmpty())
        return refuse(Refusal::UnsafeName, QStringLiteral("%1 has an unsafe name: %2").arg(what, wrong));
    for (const char c : name) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            return refuse(Refusal::BadName,
                          QStringLiteral("%1 has a control character (0x%2) in its name").arg(what).arg(u, 2, 16, QLatin1Char('0')));
    }
    if (QString::fromUtf8(name).toUtf8() != name)
        return refuse(Refusal::BadName, QStringLiteral("%1 has a name that is not UTF-8").arg(what));
    if (name.size() > kMaxName)
        return refuse(Refusal::BadName, QStringLiteral("%1 has a name of %2 bytes, longer than a path may be (%3)")
                                            .arg(what)
                                            .arg(name.size())
                                            .arg(kMaxName));
    int part = 0;
    for (const char c : name) {
        part = c == '/' ? 0 : part + 1;
        if (part > kMaxPart)
            return refuse(Refusal::BadName,
                          QStringLiteral("%1 has a name part longer than a file name may be (%2 bytes)").arg(what).arg(kMaxPart));
    }
    return Verdict{};
}

QByteArray PackageNames::normal(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    int from = 0;
    while (from <= name.size()) {
        int to = name.indexOf('/', from);
        if (to < 0)
            to = name.size();
        const int length = to - from;
        if (length > 0 && !(length == 1 && name[from] == '.')) {
            if (!out.isEmpty())
                out += '/';
            out.append(name.constData() + from, length);
        }
        from = to + 1;
    }
    return out;
}

bool PackageNames::alike(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return true;
    const QString x = QString::fromUtf8(a);
    const QString y = QString::fromUtf8(b);
    return x.toUtf8() == a && y.toUtf8() == b &&
           x.normalized(QString::NormalizationForm_C) == y.normalized(QString::NormalizationForm_C);
}

Verdict PackageNames::keep(qint64 bytes, const QString& what)
{
    bytes_ += bytes + kOverhead;
    if (bytes_ > kMaxBytes)
        return refuse(Refusal::TooLarge,
                      QStringLiteral("the names up to %1 take more than %2 bytes to compare").arg(what).arg(kMaxBytes));
    return Verdict{};
}

Verdict PackageNames::add(const QByteArray& name, bool folder, const QString& what)
{
    const Verdict single = alone(name, what);
    if (!single.ok())
        return single;
    const QByteArray n = normal(name);
    if (n.isEmpty() && !folder)
        return refuse(Refusal::UnsafeName, QStringLiteral("%1 is a file named as the folder it is unpacked into").arg(what));
    const int slash = n.indexOf('/');
    if ((slash < 0 ? n : n.left(slash)).split('.').value(0) == kPackageStem)
        return refuse(Refusal::NameClash,
                      QStringLiteral("%1 takes a name of the installation's own update packages").arg(what));
    if (folder && scriptName(n))
        return refuse(Refusal::NameClash, QStringLiteral("%1 is a folder, but update.sh must be a plain file").arg(what));
    const auto same = entries_.constFind(n);
    if (same != entries_.constEnd())
        return refuse(Refusal::NameClash, same.value() == folder
                                              ? QStringLiteral("%1 names an entry twice").arg(what)
                                              : QStringLiteral("%1 is a file and a folder of one name").arg(what));
    if (!folder && folders_.contains(n))
        return refuse(Refusal::NameClash,
                      QStringLiteral("%1 is a file and a folder of one name: other entries lie below it").arg(what));
    // The folders above it, deepest first, up to one already known: that
    // one and those above it were judged and kept with an earlier name, so
    // that each name costs its own length plus the folders it adds.
    for (int slash = n.lastIndexOf('/'); slash > 0; slash = n.lastIndexOf('/', slash - 1)) {
        const QByteArray parent = n.left(slash);
        if (folders_.contains(parent))
            break;
        const auto above = entries_.constFind(parent);
        if (above != entries_.constEnd() && !above.value())
            return refuse(Refusal::NameClash, QStringLiteral("%1 is a file and a folder of one name: it lies below the file %2")
                                                  .arg(what, PackageCheck::printable(parent)));
        if (scriptName(parent))
            return refuse(Refusal::NameClash,
                          QStringLiteral("%1 lies below a folder %2, but update.sh must be a plain file").arg(what, PackageCheck::printable(parent)));
        const Verdict kept = keep(parent.size(), what);
        if (!kept.ok())
            return kept;
        folders_.insert(parent);
    }
    const Verdict kept = keep(n.size(), what);
    if (!kept.ok())
        return kept;
    entries_.insert(n, folder);
    if (!folder)
        ++files_;
    return Verdict{};
}

Verdict PackageNames::stray() const
{
    for (auto e = entries_.constBegin(); e != entries_.constEnd(); ++e) {
        if (e.value())
            continue;
        const QByteArray& n = e.key();
        const QByteArray last = n.mid(n.lastIndexOf('/') + 1);
        for (const QString& suffix : SqliteFile::companionSuffixes()) {
            const QByteArray s = suffix.toLatin1();
            if (last.size() <= s.size() || !last.endsWith(s))
                continue;
            const QByteArray file = n.left(n.size() - s.size());
            const auto own = entries_.constFind(file);
            if (own == entries_.constEnd() || own.value())
                return refuse(Refusal::StrayCompanion,
                              QStringLiteral("%1 is a database's journal or log, but the package does not bring the "
                                             "database %2 as a file: beside the installation's own it would change "
                                             "that store at its next open")
                                  .arg(PackageCheck::printable(n), PackageCheck::printable(file)));
        }
    }
    return Verdict{};
}
