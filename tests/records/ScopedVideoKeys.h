#pragma once
// The key file of one test's screen-video shares: a file of its own, so
// parallel tests never meet in one segment, set as the installation's key
// file. When the object goes, passed or failed, every segment and semaphore
// of its keys goes too, and the installation's key file is back.

#include "platform/PlatformPaths.h"
#include "records/VideoShare.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

class ScopedVideoKeys {
public:
    ScopedVideoKeys() : saved_(PlatformPaths::instance().ftokPath())
    {
        path_ = dir_.filePath(QStringLiteral("video.key"));
        QFile f(path_);
        f.open(QIODevice::WriteOnly);
        install();
    }
    // (Again) the installation's key file.
    void install() { PlatformPaths::instance().set(QStringLiteral("ftokPath"), path_); }
    ~ScopedVideoKeys()
    {
        for (int id : {0, 1, 12}) {
            const int shmid = shmget(key_t(VideoShare::key(path_, 100, id)), 0, 0);
            if (shmid >= 0)
                shmctl(shmid, IPC_RMID, nullptr);
            const int semid = semget(key_t(VideoShare::key(path_, 200, id)), 0, 0);
            if (semid >= 0)
                semctl(semid, 0, IPC_RMID);
        }
        PlatformPaths::instance().set(QStringLiteral("ftokPath"), saved_);
    }
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString path_;
    QString saved_;
};

