#pragma once
// The system's local time file ("/etc/localtime") as the machine seam's real
// port changes it: it is replaced in one step by a link to a zone file of the
// zone database, never written through. Where it is itself a link into the
// zone database (the usual layout), writing through it would change the zone
// file of the zone it named for every program of the PC, and a power cut
// during such a copy would leave that file cut short.
//
// The new link is made under a temporary name beside the local time file
// (TemporaryName's shape) and renamed over it, then the folder is flushed: a
// power cut leaves the old or the new zone. What a cut left of a temporary
// link is removed at the next replacement, by the exact shape of its name.
// Replacing a link by one to the zone it already names is no failure.

#include <QRegularExpression>
#include <QString>

namespace ZoneLink {

// What a replacement did to the local time file.
enum class Result {
    Unchanged,   // it is as it was: the zone file is no file, or a step failed
    NotFlushed,  // the new link is in place, but the folder could not be
                 // flushed: a power cut may still bring the earlier one back
    Changed,     // the new link is in place and on the disk
};

// Makes `link` a link to `zoneFile` (its clean absolute path, as the zone
// database names it). The reason of anything but Changed in `error` (also
// logged).
Result replace(const QString& link, const QString& zoneFile, QString* error);

// The whole names of the temporary links a replacement of `link` makes.
QRegularExpression temporaries(const QString& link);

} // namespace ZoneLink
