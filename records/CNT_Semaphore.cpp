/*
 * Wraps one System V semaphore set as a lock between processes, working on semaphore 0 alone.
 * create_sem or get_sem must set semId first; until then the other calls return at once without
 * touching the system. P_sem takes the semaphore within a time limit, and V_sem gives it back.
 */
#include "records/CNT_Semaphore.h"

#include <QDebug>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

// The argument of semctl, which the C library leaves to the caller.
union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

timespec monotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

long long msBetween(const timespec& from, const timespec& to)
{
    return (to.tv_sec - from.tv_sec) * 1000LL + (to.tv_nsec - from.tv_nsec) / 1000000LL;
}

} // namespace

CNT_Semaphore::CNT_Semaphore(int key) : semKey(key) {}

int CNT_Semaphore::create_sem(int n)
{
    const int id = semget(key_t(semKey), n, IPC_CREAT | 0666);
    if (id < 0) {
        qWarning() << "zafbug: video semaphore of key" << semKey << "cannot be created:" << std::strerror(errno);
        return id;
    }
    SemArg arg;
    arg.val = 1;
    if (semctl(id, 0, SETVAL, arg) < 0) {
        qWarning() << "zafbug: video semaphore" << id << "cannot be set:" << std::strerror(errno);
        return id;
    }
    semId = id;
    return id;
}

int CNT_Semaphore::get_sem()
{
    // Without IPC_CREAT nothing is made, and a count of 0 accepts a set of whatever size.
    const int id = semget(key_t(semKey), 0, 0);
    if (id >= 0)
        semId = id;
    return id;
}

bool CNT_Semaphore::P_sem(int timeoutMs)
{
    if (semId == -1)
        return false;
    // Undone by the system if this process ends while it holds the frame.
    sembuf op{0, -1, SEM_UNDO};
    const timespec start = monotonicNow();
    for (;;) {
        // Recomputed on each turn, so signals cannot stretch the wait: interrupted after 150 of
        // 200 ms, the next try gets 50. A timeout of 0 fails without a try.
        const long long left = timeoutMs - msBetween(start, monotonicNow());
        if (left <= 0)
            return false;
        timespec wait{time_t(left / 1000), long(left % 1000) * 1000000L};
        if (semtimedop(semId, &op, 1, &wait) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void CNT_Semaphore::V_sem()
{
    if (semId == -1)
        return;
    sembuf op{0, 1, SEM_UNDO};
    semop(semId, &op, 1);
}

void CNT_Semaphore::retInitPV()
{
    if (semId == -1)
        return;
    sembuf op{0, 1, SEM_UNDO};
    semop(semId, &op, 1);
}

int CNT_Semaphore::value() const
{
    if (semId == -1)
        return -1;
    return semctl(semId, 0, GETVAL);
}

bool CNT_Semaphore::remove()
{
    if (semId == -1)
        return false;
    const bool removed = semctl(semId, 0, IPC_RMID) == 0;
    if (!removed)
        qWarning() << "zafbug: video semaphore" << semId << "cannot be removed:" << std::strerror(errno);
    // Cleared even when the removal failed, so later calls do nothing until a set is opened again.
    semId = -1;
    return removed;
}
