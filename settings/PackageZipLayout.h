#pragma once
// The layout of a zip package, checked the way both kinds of unzip and
// libarchive find its entries: one that reads the central directory and one
// that walks the local headers from the archive's start. The end record
// closes the file and its directory ends right before it; its comment holds
// no second end record or directory (which the others, searching from the
// end, would read instead); every directory entry's local header agrees with
// it (flags, method, CRC, sizes and name, or with its data descriptor where
// the flags say so); the entries follow each other from offset 0 to the
// directory with no byte shared (overlapping entries let a few kilobytes
// inflate without end) and none between them (where a hidden local header
// could lie). No zip64 record or field, no split archive, no encryption,
// only stored or deflated data, no "version needed to extract" above 2.0
// and no volume label (unzip skips both while it writes the rest); at least
// one entry. The extra fields are only those known here (times, owners,
// Unicode names): any other may carry a mode or a link (the ASi Unix field
// 0x756e does, unzip reads it), and a Unicode name must be the header's
// name. Each entry's kind is read as unzip reads it: the upper 16 bits of
// its external attributes are a Unix mode whenever they are not zero,
// whatever host made it; a link, device or FIFO is refused, so is a setuid,
// setgid or sticky bit and a mode that disagrees with the name's kind (a
// folder's ends in "/"). The data itself, and the names as the installation
// takes them, are judged by the package's reader (PackageReader), which
// reads the entries through libarchive and compares them with the list
// this layout gives: the names judged and installed are the layout's, as
// stored.

#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QList>

class PackageFile;

namespace PackageZipLayout {

// An entry as the directory names it: the name installed, compared with
// libarchive's.
struct Listed {
    QByteArray name;
    int index = 0;  // its place in the directory
};

// The layout's verdict; when it holds, `listed` gets the entries in the
// order of their data in the archive, the order libarchive reads them in.
PackageCheck::Verdict check(const PackageFile& file, QList<Listed>* listed);

} // namespace PackageZipLayout
