#pragma once
// Update packages of every kind written by make_archive.py: the ordinary
// ones a package check and the installer must accept, and crafted ones
// they must refuse, each with the refusal and a word of the reason it must
// give.

#include "settings/PackageCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace CraftedPackages {

// The zero file of a bomb: far past the bound of a package of its size
// (kInflateRatio times a few kilobytes plus kInflateFloor), small on disk.
constexpr int kBombBytes = 80 << 20;

struct Package {
    const char* kind;
    const char* form;  // a form of make_archive.py
    int bytes;         // its size argument
    PackageCheck::Refusal refusal;
    const char* reason;  // a word of the logged reason ("" when accepted)

    QString name() const;
};

// The archive, "" when it cannot be made.
QByteArray make(const QString& kind, int bytes, const QString& form = QStringLiteral("ordinary"));

// Ordinary packages of the four kinds (rar in its formats 4 and 5), a
// Chinese file name, a gzip of two members, two xz streams, a pax and a
// ustar archive, "./" entries, the two Unicode forms of one name, names
// differing in case only, names unzip would write otherwise, and a file
// below a folder that a refused package would have made a link, a RAR 4
// made on Windows: all accepted.
const QList<Package>& accepted();
// Each crafted package with its refusal.
const QList<Package>& refused();

} // namespace CraftedPackages
