#pragma once
// The structure of a rar package, read header by header before and beside
// the entry reader (libarchive), which reads the data but does not compare
// it with the CRC32 the archive carries, reads a volume of a split archive
// as if it were whole, and hands over a reference to another entry's data
// (a RAR 5 file copy) as an empty file.
//
// RAR 4 and RAR 5 alike: the archive starts with its signature, every
// header checks against its CRC, the headers and their data follow each
// other to the end block and nothing follows it. Refused: a volume of a
// split archive and an entry split over volumes, encryption, a header of a
// kind not read here, a RAR 5 entry that does not say its size or that
// refers to another entry or to a link (a redirection record), and a file
// whose data no CRC32 covers (RAR 5 may carry a BLAKE2sp hash instead,
// which is not verified here; an empty file needs none). Service headers
// (comments, quick-open data, NTFS streams, recovery records) are no
// entries; libarchive skips them too.
//
// The entries are listed in their order, each with its name as stored (RAR
// 4 separates folders by "\" and may pack a Unicode name beside its plain
// one: that name is unpacked, and "\" read as "/", as libarchive and unrar
// read them), its size and its CRC32; the package's reader (PackageReader)
// installs under that name the data libarchive hands over, once its length
// and CRC32 are the ones listed here.

#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QList>

class PackageFile;

namespace PackageRarLayout {

struct Listed {
    QByteArray name;
    int index = 0;  // its place among the archive's entries
    bool folder = false;
    qint64 size = 0;  // the bytes of its data, unpacked
    bool hasCrc = false;  // every file but an empty one carries a CRC32
    quint32 crc = 0;
};

// The structure's verdict; when it holds, `listed` gets the entries.
PackageCheck::Verdict check(const PackageFile& file, QList<Listed>* listed);

} // namespace PackageRarLayout
