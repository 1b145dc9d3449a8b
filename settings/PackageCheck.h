#pragma once
// Whether an update package file is a whole archive, read through to its end:
// a ".tar.gz" must be a complete gzip stream (its length and CRC checked by
// the trailer) holding a tar archive whose every header checks and that ends
// with its end-of-archive block; a ".tar.xz" the same with an xz stream; a
// ".zip" must have its end-of-central-directory record with a central
// directory whose every entry has its local header and whose data, stored or
// deflated, reads through to the size and the CRC the directory names; a
// ".rar" must start with the RAR signature and end with its end-of-archive
// block. Used for every download that no published checksum verified.

#include <QString>

namespace PackageCheck {

// True when `path` is a whole archive of the kind (".tar.gz", ".tar.xz",
// ".zip", ".rar"); else false with the reason in `why`.
bool isWhole(const QString& path, const QString& kind, QString* why);

} // namespace PackageCheck
