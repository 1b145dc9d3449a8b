#pragma once
// Small files the program owns (dates, counters, settings in JSON, version
// stamps) are replaced whole: written to a temporary file beside the target,
// flushed to disk, renamed over it, and the folder entry flushed too. A power
// loss leaves the old or the new content, never an empty or half file.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace SmallFile {

// Writes `data` to `path` through a temporary file that replaces it; the
// folder entry is flushed too. False (logged) when it cannot be written,
// also when the folder's entry cannot be flushed (the new content may then
// be lost to a power loss).
// Given permissions (such as owner-only for a file holding secrets) hold
// from the moment the file appears.
bool write(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions = {});
// The same, the reason of a failure in `error` instead of the log (for a
// caller that tells an outage once, not at every try).
bool write(const QString& path, const QByteArray& data, QString* error);

// Removes the temporary files that a replacement of `path` cut short (a kill
// or a power loss between writing and renaming) left beside it, by their
// marked names (TemporaryName) and nothing else; returns how many were
// removed (each logged). It looks beside the name itself, a symbolic link at
// it never followed. A write through a link at the name puts its temporary
// beside the file the link names (the rename must stay in that folder):
// those are removed too, but only when `within` is given, a folder the
// clean-up never acts outside of (links resolved, the name's own folder's
// too).
int removeOrphanTemporaries(const QString& path, const QString& within = QString());

// Flushes a folder's entries (after a rename in it) to disk; false when it
// cannot (flushToDisk gives the reason).
bool syncFolder(const QString& folder);

// Flushes a file's data or a folder's entries to disk. False with the
// reason in `error` (and errno kept) when it cannot be opened or flushed.
bool flushToDisk(const QString& path, QString* error);

// Reads at most `maxBytes` of a small file without ever waiting: only a
// regular file is read, opened without following a symbolic link and without
// blocking, so that a FIFO, a device or a link found in its place is refused
// instead of waited on. Nothing when there is no such file (silently) or
// when the path is no regular file or cannot be read (logged).
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes);

// Reads a whole regular file the same way (no link followed, never waiting):
// nothing, with the reason in `why`, when `path` is missing, is a link or no
// regular file, cannot be read, or holds more than `maxBytes` (16 MiB at
// most, as readRegular).
std::optional<QByteArray> readRegularWhole(const QString& path, qint64 maxBytes, QString* why);

} // namespace SmallFile
