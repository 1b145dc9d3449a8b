#pragma once
// The enrolled faces on disk: the folder "FaceData" holds one file "N.dat"
// per face, numbered from 1 without gaps, each exactly one descriptor (128
// 32-bit floats in the machine's byte order, 512 bytes, no header). The store
// lists the "*dat" files of the folder and loads those of its own names; any
// other ("01.dat", "x.dat") is logged and never loaded as a face.
//
// Every change is whole after a power cut at any instant:
// - a renumbering is one rename, never over a file that is there;
// - clearing all faces sets the whole folder aside by one rename
//   ("FaceData.cleared" beside it) and makes it anew: before that rename every
//   face is there, after it none is; the set-aside folder is then removed, and
//   a start finishes what a cut left of that. A set-aside folder that cannot
//   be removed never blocks a later clear: that one takes the next free name
//   ("FaceData.cleared.2", ...), which the start removes likewise;
// - a start puts right what a cut or damage from outside left: the
//   temporaries of cut enrolments ("N.dat" with the marker of TemporaryName,
//   or "N.dat.part" of earlier versions) and face files that hold nothing (empty or
//   all 0) are removed; a face file that holds something but not a whole face
//   (not 512 bytes, filled with zeros at its end, holding a run of zero bytes
//   of a quarter of a face or more anywhere) or values that are no
//   descriptor's (a value that is no number or infinite, one above
//   kLargestValue in size, or a run of more than a quarter of the values
//   below kTinyValue in size) is never read as a face:
//   it is logged and set aside as "<name>.damaged" (".damaged.2", ... when
//   that name is taken), which the store never reads and no start removes, so
//   that the operator can look at it; a clear-all removes it with the faces.
//   Then the gaps in the numbers are closed, the files above a gap moving down.
//
// Each step that changes the folder for good reports itself to FileSteps.
// Not thread-safe: the face store calls it under its lock.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class FaceFolder {
public:
    static constexpr int kFaceFileSize = 512;
    // The shortest run of zero bytes (a quarter of a face, 32 values) that
    // makes a face file damaged.
    static constexpr int kZeroRunLimit = kFaceFileSize / 4;
    // The descriptor network's values are a fraction of 1 in size (a
    // descriptor's length is about 1.5): a value above this bound, far
    // beyond any of them, is no descriptor's. Random bytes hold one almost
    // surely (nearly half of all floats are larger).
    static constexpr float kLargestValue = 1e4f;
    // A run of values each below this size longer than a quarter of them
    // (33 or more) is no descriptor's either: the network gives a value that
    // small rarely, never a run of them. (A quarter exactly is what a run of
    // zero bytes just short of the limit above touches when it starts inside
    // a value, which is no damage by itself.)
    static constexpr float kTinyValue = 1e-6f;
    static constexpr int kTinyRunLimit = kFaceFileSize / 4 / 4 + 1;

    explicit FaceFolder(const QString& path);

    const QString& path() const { return path_; }
    // Where a clear-all sets the folder aside: "<folder>.cleared", or
    // "<folder>.cleared.k" (k from 2) while earlier ones cannot be removed.
    static constexpr int kSetAsideFolders = 100;
    QString setAsideFolder(int k = 1) const;

    // "N.dat".
    static QString fileName(int number);
    // The number of a face file named "N.dat" (N written as the store writes
    // it, from 1); 0 for any other name.
    static int numberOf(const QString& fileName);

    // What the bytes at the start of a face file (at most one byte more than
    // a face) hold.
    enum class Content {
        Face,    // exactly one descriptor
        Nothing, // empty or all 0: what an enrolment cut after its open left
        Damaged, // something, but not a whole face
    };
    static Content judge(const QByteArray& bytes);

    // The files the store reads ("*dat"), ascending by number; files whose
    // name is no number sort after the numbered ones.
    QStringList faceFiles() const;
    // The numbered face files: number -> file name.
    QMap<int, QString> numberedFiles() const;
    // The descriptor bytes of face file `name` when it holds a whole face;
    // nothing (logged) otherwise.
    std::optional<QByteArray> read(const QString& name) const;

    // Renames face file `from` to the free number `to` in one step, never
    // over a file that is there, and flushes the folder; false (logged) when
    // it is not renamed. A flush that fails is logged and, when
    // `flushError` is given and holds 0, its errno goes there.
    bool renumber(int from, int to, int* flushError = nullptr) const;

    // Flushes the folder's entries to the disk; 0, or the errno (logged).
    int flush() const;

    // Puts right what a cut or damage left (see above), at a start.
    void repair() const;

    // Clears every face in one step (see above); true once no face is left
    // to read, false (logged, every face kept) when the folder cannot be set
    // aside. `diskError`, when given, gets the errno of what the disk
    // refused: the set-aside (false), or the first flush of the folders that
    // failed (true: the faces are gone here, but a power loss may bring them
    // back).
    bool clearAll(int* diskError = nullptr) const;

private:
    // The set-aside folders of clears that are there.
    QStringList setAsideFolders() const;
    // Removes the set-aside folders of clears; true when none is left. A
    // flush of their folder that fails goes into `flushError` as renumber().
    bool finishClear(int* flushError = nullptr) const;
    // Renames the damaged face file `name` to a free "<name>.damaged..."
    // name; false (logged) when it stays.
    bool setAside(const QString& name) const;

    QString path_;
};
