#pragma once
// A file replaced whole: its new content is written into a temporary beside
// it (unnamed where the file system allows it, named by TemporaryName once
// whole, else named from the start), flushed, and only then renamed over the
// file's name in one step, the folder flushed after it. Whatever lies at the
// name is replaced by that rename, a symbolic link itself: nothing is
// followed, and nothing is written anywhere else. Until commit() the name
// keeps what it holds, so that what must come first (the old file set aside)
// can be done between the two; a temporary not committed is removed.

#include <QByteArray>
#include <QString>

class StagedFile {
public:
    // Writes `data` into the temporary of `file`, flushed and named; the
    // permission bits `mode` when not negative, else those a new file gets
    // (the process's umask applied). staged() tells whether it is whole.
    StagedFile(const QString& file, const QByteArray& data, int mode = -1);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool staged() const { return step_ == nullptr && !committed_; }
    // The temporary's path while staged (empty otherwise): what commit()
    // puts at the name, to be read (never written) before that.
    QByteArray temporary() const { return staged() ? name_ : QByteArray(); }

    // Renames the temporary over the file and flushes the folder. False when
    // it is not staged or either fails; renamed() then tells whether the name
    // holds the new content (only its folder's flush failed, so a power loss
    // may still bring the earlier entry back).
    bool commit();
    bool renamed() const { return renamed_; }

    // Why staging or the commit failed: the step ("write", "sync", "rename",
    // "folder sync", ...), the system's error number and
    // "<file> cannot be written (<step>): <reason>".
    const char* failedStep() const { return step_; }
    int errorNumber() const { return error_; }
    QString error() const;

private:
    bool fail(const char* step);
    void removeTemporary();

    QByteArray file_;
    QByteArray folder_;
    QByteArray name_;  // the temporary's name once it has one
    int fd_ = -1;
    const char* step_ = nullptr;
    int error_ = 0;
    bool committed_ = false;
    bool renamed_ = false;
};
