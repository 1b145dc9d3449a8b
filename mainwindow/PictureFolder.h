#pragma once
// One folder of stored pictures: the OK or NG result pictures of a camera's
// detection under "./alarmimage", or the raw pictures of a camera's detection
// under "./originalimage". It knows its files by their suffix, keeps their
// number at a limit (newest kept), finds a free name and saves a picture so
// that a reader never sees a half-written file.

#include <QDateTime>
#include <QImage>
#include <QString>

class PictureFolder {
public:
    // Camera and detection from 0; kind 0 NG, 1 OK.
    static PictureFolder result(int camera, int detect, int kind);
    static PictureFolder original(int camera, int detect);

    // "yyyy-MM-dd_hh.mm.ss" (result pictures), "yyyyMMdd-hhmmss-zzz" (originals).
    static QString resultTimeName(const QDateTime& time);
    static QString originalTimeName(const QDateTime& time);

    PictureFolder(const QString& path, const QString& suffix, const char* format);

    QString path() const { return path_; }          // as the main window makes it
    QString absolutePath() const;
    QString suffix() const { return suffix_; }      // "jpg" or "bmp"

    // Creates the folder when missing; false (logged) when it cannot.
    bool ensureExists() const;

    // Removes the temporaries "<picture>.<suffix>.~mm-tmp-XXXXXX" (TemporaryName)
    // that a save cut short by a kill or a power loss left in the folder
    // (between naming its temporary and renaming it); nothing else, not an
    // operator's "a.jpg.backup". Returns how many (logged).
    int removeUnfinished() const;

    // Deletes the oldest pictures (by modification time, then by name) so
    // that at most `keep` remain; other files are left alone. Returns how
    // many were deleted, or -1 (logged) when the folder cannot be listed or a
    // file cannot be deleted.
    int prune(int keep) const;

    // Full path of "<base>.<suffix>" in the folder, or of "<base>_2.<suffix>",
    // "<base>_3.<suffix>", ... when a file of that name exists already.
    QString freePath(const QString& base) const;

    // Writes the picture to `fullPath` through a marked temporary file that
    // is flushed to the disk and renamed into place (SmallFile::write);
    // false (logged) on any failure, with nothing left behind.
    bool save(const QImage& picture, const QString& fullPath) const;

private:
    QString path_;
    QString suffix_;
    const char* format_;
};
