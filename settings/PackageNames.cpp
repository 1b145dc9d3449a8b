#include "settings/PackageNames.h"

#include "platform/SqliteFile.h"

using PackageCheck::Refusal;
using PackageCheck::Verdict;

namespace {

Verdict refuse(Refusal refusal, const QString& why) { return Verdict{refusal, why}; }

// Bytes a kept name costs beside its own: the hash node and the array.
constexpr qint64 kOverhead = 64;

const QByteArray kPackageStem = QByteArrayLiteral("newupdate");

// The marker of the names the program gives its own temporaries and the
// installer's names for the package it works on (TemporaryName,
// InstallClaim): a start removes what it finds of them.
const QByteArray kOwnMarker = QByteArrayLiteral(".~mm-");

// Files and folders the program keeps at the top of the installation, which
// its start acts on: the record of an update's outcome (UpdateOutcomeRecord),
// the marker of a database restore's reboot (StartupDatabases), a parameter
// group restore's journal and folders (ParaGroupSwap).
const char* const kKeptAtTop[][2] = {
    {".update-outcome", "the record of an update's outcome"},
    {"restore_reboot.txt", "the marker of a database restore's reboot"},
    {".paraGroup-swap", "the journal of a parameter group's restore"},
    {".paraGroup-restore", "the staging folder of a parameter group's restore"},
    {".paraGroup-previous", "the folder a parameter group's restore sets the earlier files aside in"},
};

// The parameter groups' folder, in which ".<group>.old", ".<group>.new" and
// ".<group>.deleted" are a backup's or a delete's that the start finishes
// (ParaGroupSwap).
const QByteArray kGroupsFolder = QByteArrayLiteral("paraGroup");

bool groupLeftoverName(const QByteArray& part)
{
    if (part.size() < 2 || !part.startsWith('.'))
        return false;
    for (const char* suffix : {".old", ".new", ".deleted"}) {
        const QByteArray s(suffix);
        if (part.size() > s.size() + 1 && part.endsWith(s))
            return true;
    }
    return false;
}

// The names a damaged store is kept under at the top when it is restored
// (StartupDatabases, RecordFiles::freeName): "<store>.damaged", then
// "<store>.damaged-2", "-3", ...
const char* const kStores[] = {"PARAM.db", "RECORD.db", "SN.db"};
const QByteArray kDamaged = QByteArrayLiteral(".damaged");


bool damagedStoreName(const QByteArray& top)
{
    for (const char* store : kStores) {
        const QByteArray kept = QByteArray(store) + kDamaged;
        if (top == kept || (top.startsWith(kept + '-') && PackageNames::isDigits(top.mid(kept.size() + 1))))
            return true;
    }
    return false;
}

// What the program keeps under the normal name `n`, "" when nothing.
QString keptName(const QByteArray& n)
{
    const QList<QByteArray> parts = n.split('/');
    for (const QByteArray& part : parts) {
        if (part.contains(kOwnMarker))
            return QStringLiteral("the marker \"%1\" of the program's own temporaries, which a start removes")
                .arg(QLatin1String(kOwnMarker));
    }
    const QByteArray& top = parts.first();
    if (top.split('.').value(0) == kPackageStem)
        return QStringLiteral("a name of the installation's own update packages");
    for (const auto& kept : kKeptAtTop) {
        if (top == kept[0])
            return QLatin1String(kept[1]);
    }
    if (damagedStoreName(top))
        return QStringLiteral("the name a damaged store is kept under");
    if (top == kGroupsFolder && parts.size() > 1 && groupLeftoverName(parts[1]))
        return QStringLiteral("the name of a parameter group's backup or delete that a start finishes");
    return QString();
}

// The companion suffix ("-journal", "-wal", "-shm") under which SQLite would
// take the name part `part` for the journal or log of a database beside it,
// "" when none.
QString companionSuffix(const QByteArray& part)
{
    for (const QString& suffix : SqliteFile::companionSuffixes()) {
        const QByteArray s = suffix.toLatin1();
        if (part.size() > s.size() && part.endsWith(s))
            return suffix;
    }
    return QString();
}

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
    const QString own = keptName(n);
    if (!own.isEmpty())
        return refuse(Refusal::KeptName, QStringLiteral("%1 takes a name the program keeps for itself: %2").arg(what, own));
    // A package's database comes whole by itself, never with a journal or
    // log beside it (nor a folder of such a name).
    for (const QByteArray& part : n.split('/')) {
        const QString suffix = companionSuffix(part);
        if (!suffix.isEmpty())
            return refuse(Refusal::DatabaseCompanion,
                          QStringLiteral("%1 is named as a database's journal or log (%2): a package's database "
                                         "comes whole by itself, without one")
                              .arg(what, suffix));
    }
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

bool PackageNames::isDigits(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
