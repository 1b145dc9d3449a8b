#pragma once
// The layout of a zip package, checked the way both kinds of unzip find its
// entries: one that reads the central directory and one that walks the local
// headers from the archive's start. The end record closes the file and its
// directory ends right before it; every directory entry's local header
// agrees with it (flags, method, CRC, sizes and name, or with its data
// descriptor where the flags say so); the entries follow each other from
// offset 0 to the directory with no byte shared (overlapping entries let a
// few kilobytes inflate without end) and none between them (where a hidden
// local header could lie). No zip64 record or field, no split archive, no
// encryption, only stored or deflated data; at least one entry. Every name,
// the header's and an Info-ZIP Unicode path field's, is judged alone, and the
// names unzip writes are judged together (PackageNames). Each entry's kind
// is read as unzip reads it: the upper 16 bits of its external attributes
// are a Unix mode whenever they are not zero, whatever host made it; a
// link, device or FIFO is refused, so is a setuid, setgid or sticky bit and
// a mode that disagrees with the name's kind (a folder's ends in "/"). The
// data itself is not read here.

#include "settings/PackageCheck.h"

class QFile;

namespace PackageZipLayout {

PackageCheck::Verdict check(QFile& file);

} // namespace PackageZipLayout
