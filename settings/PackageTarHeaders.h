#pragma once
// The headers of a tar stream read as GNU tar reads them, block by block as
// the stream is inflated, before and beside the entry reader (libarchive),
// which reads some of them otherwise.
//
// Each header's checksum is checked, the data it announces skipped, and the
// archive must end with its end block followed by zeros only. A number GNU
// tar and libarchive might read otherwise is refused (a NUL before its
// digits, a checksum not in octal, a pax record with more than one blank
// before its key or a NUL in its key): each of them would take other blocks
// for headers than the ones judged here. A member's
// name is the one tar writes: the ustar name (after its prefix in a POSIX
// header), replaced by a GNU long name, replaced by a pax "path" (tar takes
// the pax path, libarchive the long name: both given and different is
// refused, and so is a link's long link beside another pax "linkpath").
// The size of a pax "size" counts. Refused: two pax headers, two long names
// or two long links for one member (tar keeps the last, libarchive the
// first); a global pax header that sets a path, a link or a size (tar
// applies it to every later member); a pax path or link that is not UTF-8;
// sparse members and every type but a file, a folder, and the links and
// special files that are refused as such; a file whose name ends in "/"
// and a folder or link that announces data (readers skip it differently); a
// setuid, setgid or sticky bit. A GNU long name or long link is read to its
// NUL, as GNU tar reads it (on into the padding of its last block), and
// libarchive reads it to its size: the NUL must lie within the size. The
// names themselves are judged by the package's reader (PackageReader): the
// names read here, the ones GNU tar writes, which libarchive's must match.

#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QList>

class PackageTarHeaders {
public:
    // Extended header data beyond this is refused: a long name or a pax
    // header of a package needs a few kilobytes.
    static constexpr int kMaxExtension = 1 << 20;

    // The next bytes of the tar stream; false once something is refused.
    bool feed(const char* data, size_t size);
    // After the whole stream: true when it ended with its end block.
    bool finish();
    const PackageCheck::Verdict& verdict() const { return verdict_; }

    // The name tar gives the next member the entry reader has not taken;
    // false when no member is left.
    bool takeName(QByteArray* name);
    int membersLeft() const { return int(unread_.size()); }

private:
    // What the extended headers before a member set for it.
    struct Pending {
        bool longName = false;
        bool longLink = false;
        bool pax = false;
        bool paxPath = false;
        bool paxLink = false;
        bool paxSize = false;
        QByteArray name;
        QByteArray link;
        QByteArray path;
        QByteArray linkPath;
        quint64 size = 0;
    };

    bool fail(PackageCheck::Refusal refusal, const QString& why);
    void header();
    void extension(char type, quint64 size);
    void extensionDone();
    bool pax(bool global);
    void member(char type, quint64 size);
    QString what() const;
    bool longName(const char* what, QByteArray* name);

    char block_[512] = {};
    int filled_ = 0;
    quint64 skip_ = 0;
    // The data of the extended header being read, and of a long name or
    // long link the padding of its last block.
    char extensionType_ = 0;
    quint64 extensionSize_ = 0;      // the bytes collected
    quint64 extensionDeclared_ = 0;  // the size its header announces
    QByteArray extension_;
    Pending pending_;
    int headers_ = 0;
    int members_ = 0;
    QByteArray memberName_;
    bool ended_ = false;
    // Names of members the entry reader has not taken yet.
    QList<QByteArray> unread_;
    PackageCheck::Verdict verdict_;

};
