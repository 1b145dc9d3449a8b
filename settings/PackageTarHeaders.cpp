#include "settings/PackageTarHeaders.h"

#include <QString>

#include <cstring>

using PackageCheck::Refusal;

namespace {

constexpr int kBlock = 512;
constexpr int kName = 0;
constexpr int kNameBytes = 100;
constexpr int kMode = 100;
constexpr int kSize = 124;
constexpr int kChecksum = 148;
constexpr int kType = 156;
constexpr int kLinkName = 157;
constexpr int kMagic = 257;
constexpr int kPrefix = 345;
constexpr int kPrefixBytes = 155;
constexpr quint64 kSpecialBits = 07000;
// Sizes up to 2^62: far more than any disk, and no sum of them overflows.
constexpr quint64 kMaxSize = quint64(1) << 62;

// A field that ends at its first NUL or its end.
QByteArray text(const char* at, int length) { return QByteArray(at, int(qstrnlen(at, uint(length)))); }

// A numeric field as tar reads it: octal digits after blanks and before
// blanks or NULs, a field of NULs only (0), or, unless `octalOnly`, a
// positive base-256 number after the byte 0x80. False when damaged or out of
// range, and for a field that GNU tar or libarchive might read otherwise:
// GNU tar skips one leading NUL, libarchive none, and both end the number at
// the next NUL, so that to both "\0\0 12" is a size of 0 and the data after
// the header is the next header.
bool number(const char* field, int length, quint64* value, bool octalOnly = false)
{
    quint64 v = 0;
    if (!octalOnly && (uchar(field[0]) & 0x80)) {
        if (uchar(field[0]) != 0x80)
            return false;
        for (int i = 1; i < length; ++i) {
            if (v >= (kMaxSize >> 8))
                return false;
            v = (v << 8) | uchar(field[i]);
        }
        *value = v;
        return true;
    }
    int i = 0;
    if (field[0] == 0) {
        for (; i < length; ++i)
            if (field[i] != 0)
                return false;
        *value = 0;
        return true;
    }
    while (i < length && field[i] == ' ')
        ++i;
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i)
        v = v * 8 + quint64(field[i] - '0');
    for (; i < length; ++i)
        if (field[i] != ' ' && field[i] != 0)
            return false;
    *value = v;
    return true;
}

// A decimal number of a pax record: digits only.
bool decimal(const QByteArray& digits, quint64* value)
{
    if (digits.isEmpty() || digits.size() > 19)
        return false;
    quint64 v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + quint64(c - '0');
    }
    *value = v;
    return true;
}

bool utf8(const QByteArray& s) { return QString::fromUtf8(s).toUtf8() == s; }

} // namespace

bool PackageTarHeaders::fail(Refusal refusal, const QString& why)
{
    if (verdict_.ok())
        verdict_ = PackageCheck::Verdict{refusal, why};
    return false;
}

bool PackageTarHeaders::feed(const char* data, size_t size)
{
    while (size > 0 && verdict_.ok()) {
        if (ended_) {
            // After the end block only zero padding may follow.
            for (size_t i = 0; i < size; ++i)
                if (data[i] != 0)
                    return fail(Refusal::Damaged, QStringLiteral("data after the end of the tar archive"));
            return true;
        }
        if (extensionType_ != 0) {
            const size_t n = size_t(qMin<quint64>(extensionSize_ - quint64(extension_.size()), size));
            extension_.append(data, int(n));
            data += n;
            size -= n;
            if (quint64(extension_.size()) == extensionSize_)
                extensionDone();
            continue;
        }
        if (skip_ > 0) {
            const size_t n = size_t(qMin<quint64>(skip_, size));
            skip_ -= n;
            data += n;
            size -= n;
            continue;
        }
        const size_t n = qMin(size, size_t(kBlock - filled_));
        std::memcpy(block_ + filled_, data, n);
        filled_ += int(n);
        data += n;
        size -= n;
        if (filled_ == kBlock) {
            filled_ = 0;
            header();
        }
    }
    return verdict_.ok();
}

bool PackageTarHeaders::finish()
{
    if (verdict_.ok() && !ended_)
        fail(Refusal::Damaged, QStringLiteral("the tar archive has no end block: it is cut short"));
    return verdict_.ok();
}

bool PackageTarHeaders::takeName(QByteArray* name)
{
    if (unread_.isEmpty())
        return false;
    *name = unread_.takeFirst();
    return true;
}

QString PackageTarHeaders::what() const
{
    return QStringLiteral("tar member %1 (%2)").arg(members_ - 1).arg(PackageCheck::printable(memberName_));
}

void PackageTarHeaders::header()
{
    bool zero = true;
    for (const char c : block_)
        zero = zero && c == 0;
    if (zero) {
        if (pending_.longName || pending_.longLink || pending_.pax)
            fail(Refusal::Damaged, QStringLiteral("tar header %1 is an extended header with no member after it").arg(headers_ - 1));
        ended_ = true;
        return;
    }
    quint64 stored = 0;
    // GNU tar reads the checksum in octal only: a header it cannot read it
    // skips, and takes a block of our data for the next header.
    const bool readable = number(block_ + kChecksum, 8, &stored, true);
    quint64 sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += (i >= kChecksum && i < kChecksum + 8) ? quint64(' ') : quint64(uchar(block_[i]));
    if (!readable || stored != sum) {
        fail(Refusal::Damaged, QStringLiteral("tar header %1 does not check").arg(headers_));
        return;
    }
    ++headers_;
    quint64 size = 0;
    if (!number(block_ + kSize, 12, &size) || size > kMaxSize) {
        fail(Refusal::Damaged, QStringLiteral("tar header %1 has a damaged size").arg(headers_ - 1));
        return;
    }
    const char type = block_[kType];
    if (type == 'L' || type == 'K' || type == 'x' || type == 'X' || type == 'g')
        extension(type, size);
    else
        member(type, size);
}

void PackageTarHeaders::extension(char type, quint64 size)
{
    const int at = headers_ - 1;
    if (size > quint64(kMaxExtension)) {
        fail(Refusal::TooLarge, QStringLiteral("tar header %1 is an extended header of %2 bytes, more than %3")
                                    .arg(at)
                                    .arg(size)
                                    .arg(kMaxExtension));
        return;
    }
    // Tar keeps the last of two for one member, libarchive the first.
    if (type == 'L' && pending_.longName) {
        fail(Refusal::Inconsistent, QStringLiteral("tar header %1 is a second GNU long name for one member").arg(at));
        return;
    }
    if (type == 'K' && pending_.longLink) {
        fail(Refusal::Inconsistent, QStringLiteral("tar header %1 is a second GNU long link for one member").arg(at));
        return;
    }
    if ((type == 'x' || type == 'X') && pending_.pax) {
        fail(Refusal::Inconsistent, QStringLiteral("tar header %1 is a second pax header for one member: two pax headers in a row").arg(at));
        return;
    }
    extensionType_ = type;
    extensionDeclared_ = size;
    // GNU tar reads a long name or link in whole blocks, to its NUL.
    extensionSize_ = type == 'L' || type == 'K' ? (size + kBlock - 1) / kBlock * kBlock : size;
    extension_.clear();
    extension_.reserve(int(extensionSize_));
    if (extensionSize_ == 0)
        extensionDone();
}

// A long name or link as GNU tar reads it (to its NUL, on into the padding
// of its last block) and as libarchive reads it (to its NUL within its
// size): false unless both read the same.
bool PackageTarHeaders::longName(const char* what, QByteArray* name)
{
    *name = text(extension_.constData(), int(extensionDeclared_));
    const QByteArray gnu = text(extension_.constData(), extension_.size());
    if (gnu == *name)
        return true;
    fail(Refusal::Inconsistent, QStringLiteral("tar header %1 is a GNU long %2 of %3 bytes that does not end within its "
                                               "size: GNU tar reads it on to its NUL as %4, libarchive as %5")
                                    .arg(headers_ - 1)
                                    .arg(QLatin1String(what))
                                    .arg(extensionDeclared_)
                                    .arg(PackageCheck::printable(gnu), PackageCheck::printable(*name)));
    return false;
}

void PackageTarHeaders::extensionDone()
{
    const char type = extensionType_;
    extensionType_ = 0;
    skip_ = (kBlock - extensionSize_ % kBlock) % kBlock;
    switch (type) {
    case 'L':
        pending_.longName = longName("name", &pending_.name);
        break;
    case 'K':
        pending_.longLink = longName("link", &pending_.link);
        break;
    case 'g':
        pax(true);
        break;
    default:
        pending_.pax = true;
        pax(false);
        break;
    }
    extension_ = QByteArray();
}

// The records "<length> <key>=<value>\n" of a pax header.
bool PackageTarHeaders::pax(bool global)
{
    const int at = headers_ - 1;
    const QByteArray& d = extension_;
    const auto malformed = [&] {
        return fail(Refusal::Damaged, QStringLiteral("tar header %1 is a malformed pax header").arg(at));
    };
    bool path = false;
    bool link = false;
    bool size = false;
    for (int from = 0; from < d.size();) {
        const int blank = d.indexOf(' ', from);
        quint64 length = 0;
        if (blank <= from || !decimal(d.mid(from, blank - from), &length) || length <= quint64(blank - from + 1) ||
            quint64(from) + length > quint64(d.size()) || d[from + int(length) - 1] != '\n')
            return malformed();
        const QByteArray record = d.mid(blank + 1, from + int(length) - 1 - (blank + 1));
        from += int(length);
        const int equals = record.indexOf('=');
        // GNU tar skips every blank and tab before the key and ends the key
        // at a NUL, libarchive takes them into the key: "  size" is a size
        // to one and no key to the other.
        if (equals <= 0 || record[0] == ' ' || record[0] == '\t' || record.left(equals).contains('\0'))
            return malformed();
        const QByteArray key = record.left(equals);
        const QByteArray value = record.mid(equals + 1);
        if (key.startsWith("GNU.sparse."))
            return fail(Refusal::Unsupported,
                        QStringLiteral("tar header %1 describes a sparse member, which cannot be checked").arg(at));
        bool* seen = key == "path" ? &path : key == "linkpath" ? &link : key == "size" ? &size : nullptr;
        if (!seen)
            continue;
        if (global)
            return fail(Refusal::Inconsistent, QStringLiteral("tar header %1 is a global pax header that sets \"%2\" for "
                                                              "every member after it")
                                                   .arg(at)
                                                   .arg(QString::fromLatin1(key)));
        if (*seen)
            return fail(Refusal::Inconsistent,
                        QStringLiteral("pax header %1 sets \"%2\" twice").arg(at).arg(QString::fromLatin1(key)));
        *seen = true;
        if (seen == &size) {
            if (!decimal(value, &pending_.size) || pending_.size > kMaxSize)
                return fail(Refusal::Damaged, QStringLiteral("pax header %1 has a damaged size").arg(at));
            pending_.paxSize = true;
            continue;
        }
        if (!utf8(value))
            return fail(Refusal::BadName, QStringLiteral("pax header %1 has a %2 that is not UTF-8: %3")
                                              .arg(at)
                                              .arg(QString::fromLatin1(key), PackageCheck::printable(value)));
        if (seen == &path) {
            pending_.paxPath = true;
            pending_.path = value;
        } else {
            pending_.paxLink = true;
            pending_.linkPath = value;
        }
    }
    return true;
}

void PackageTarHeaders::member(char type, quint64 size)
{
    ++members_;
    const Pending set = pending_;
    pending_ = Pending{};
    QByteArray name = text(block_ + kName, kNameBytes);
    // A POSIX header's prefix; a GNU header keeps other fields there.
    if (std::memcmp(block_ + kMagic, "ustar\0", 6) == 0 && block_[kPrefix] != 0)
        name = text(block_ + kPrefix, kPrefixBytes) + '/' + name;
    if (set.longName)
        name = set.name;
    memberName_ = set.paxPath ? set.path : name;
    if (set.longName && set.paxPath && set.name != set.path) {
        fail(Refusal::Inconsistent, QStringLiteral("%1 has the GNU long name %2 and the pax path %3, which tar writes")
                                        .arg(what(), PackageCheck::printable(set.name), PackageCheck::printable(set.path)));
        return;
    }
    if (set.paxPath)
        name = set.path;
    QByteArray link = set.longLink ? set.link : text(block_ + kLinkName, kNameBytes);
    if (set.longLink && set.paxLink && set.link != set.linkPath) {
        fail(Refusal::Inconsistent, QStringLiteral("%1 has the GNU long link %2 and the pax link %3, which tar takes")
                                        .arg(what(), PackageCheck::printable(set.link), PackageCheck::printable(set.linkPath)));
        return;
    }
    if (set.paxLink)
        link = set.linkPath;
    if (set.paxSize)
        size = set.size;
    quint64 mode = 0;
    if (!number(block_ + kMode, 8, &mode)) {
        fail(Refusal::Damaged, QStringLiteral("%1 has a damaged mode").arg(what()));
        return;
    }
    bool folder = false;
    switch (type) {
    case '0':
    case '\0':
    case '7':
        if (name.endsWith('/')) {
            fail(Refusal::Inconsistent,
                 QStringLiteral("%1 is a file whose name ends in \"/\", which tar takes for a folder").arg(what()));
            return;
        }
        break;
    case '5':
        folder = true;
        break;
    case '1':
        fail(Refusal::Link, QStringLiteral("%1 is a hard link to %2").arg(what(), PackageCheck::printable(link)));
        return;
    case '2':
        fail(Refusal::Link, QStringLiteral("%1 is a symbolic link to %2").arg(what(), PackageCheck::printable(link)));
        return;
    case '3':
    case '4':
    case '6':
        fail(Refusal::Link, QStringLiteral("%1 is no file and no folder (tar type %2)").arg(what(), QString(QLatin1Char(type))));
        return;
    default:
        fail(Refusal::Unsupported,
             QStringLiteral("%1 has the tar type 0x%2, which cannot be checked").arg(what()).arg(uchar(type), 2, 16, QLatin1Char('0')));
        return;
    }
    if (folder && size != 0) {
        fail(Refusal::Inconsistent, QStringLiteral("%1 is a folder that announces %2 bytes of data").arg(what()).arg(size));
        return;
    }
    if (mode & kSpecialBits) {
        fail(Refusal::SpecialMode,
             QStringLiteral("%1 has the mode 0%2: a setuid, setgid or sticky bit").arg(what()).arg(mode, 0, 8));
        return;
    }
    unread_.append(name);
    skip_ = (size + kBlock - 1) / kBlock * kBlock;
}
