/*
 * Keeps waiting pictures in order of arrival and counts their image bytes along with them. push()
 * decides which picture gives way when the total would pass the capacity; pop() hands out the
 * front one whatever its kind. The public methods lock mutex_, while rank() and dropLogged() do
 * not: the mutex is not recursive, so a helper called from push() must not lock it again.
 */
#include "mainwindow/PictureQueue.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

QString PendingPicture::describe() const
{
    // Indexed by the value of PictureKind, so the order must follow the enum.
    static const char* const kNames[] = {"NG picture", "OK picture", "raw picture"};
    return QStringLiteral("%1 of camera %2 detection %3 taken at %4")
        .arg(QLatin1String(kNames[int(kind)]))
        .arg(camera + 1)
        .arg(detect + 1)
        .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

PictureQueue::PictureQueue(qint64 capacityBytes) : capacity_(capacityBytes) {}

void PictureQueue::setCapacity(qint64 bytes)
{
    // A smaller capacity removes nothing that already waits; it counts from the next push().
    QMutexLocker lock(&mutex_);
    capacity_ = bytes;
}

qint64 PictureQueue::capacity() const
{
    QMutexLocker lock(&mutex_);
    return capacity_;
}

// Importance does not follow the enum's own numbers, where NG is 0, so kinds are compared by rank.
int PictureQueue::rank(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Original:
        return 0;
    case PictureKind::OK:
        return 1;
    case PictureKind::NG:
        break;
    }
    return 2;
}

void PictureQueue::dropLogged(const PendingPicture& picture, const char* why)
{
    ++dropped_;
    qWarning().noquote() << QStringLiteral("picture writer: the queue is full (waiting: %1 pictures, %2 MB); the %3 %4")
                                .arg(items_.size())
                                .arg(bytes_ / (1024 * 1024))
                                .arg(picture.describe(), QLatin1String(why));
}

bool PictureQueue::push(PendingPicture picture)
{
    QMutexLocker lock(&mutex_);
    const qint64 need = picture.bytes();
    const auto fits = [&] { return items_.empty() || bytes_ + need <= capacity_; };
    if (!fits()) {
        // Would making room from the less important kinds be enough?
        const int newRank = rank(picture.kind);
        qint64 lessImportant = 0;
        for (const PendingPicture& p : items_)
            lessImportant += rank(p.kind) < newRank ? p.bytes() : 0;
        const bool allLessImportant = std::all_of(items_.begin(), items_.end(),
            [&](const PendingPicture& p) { return rank(p.kind) < newRank; });
        // Checked before anything is removed, so no picture is given up in vain. With capacity 100
        // and raw 40, OK 30 and NG 20 waiting, a new NG picture of 50 can get down to 20 + 50 and
        // goes on. If all waiting pictures are less important, emptying the queue admits even a
        // picture larger than the capacity.
        if (!allLessImportant && bytes_ - lessImportant + need > capacity_) {
            dropLogged(picture, "is dropped");
            return false;
        }
        // In that example only the raw picture goes: 50 + 50 fits, so the OK picture stays.
        for (int r = 0; r < newRank && !fits(); ++r) {
            for (auto it = items_.begin(); it != items_.end() && !fits();) {
                if (rank(it->kind) != r) {
                    ++it;
                    continue;
                }
                bytes_ -= it->bytes();
                // Must come before erase(), which destroys the entry being described.
                dropLogged(*it, "is dropped to make room");
                it = items_.erase(it);
            }
        }
    }
    bytes_ += need;
    items_.push_back(std::move(picture));
    return true;
}

bool PictureQueue::pop(PendingPicture* picture)
{
    QMutexLocker lock(&mutex_);
    if (items_.empty())
        return false;
    *picture = std::move(items_.front());
    items_.pop_front();
    // Counted from the picture just received, because its entry in the queue is gone.
    bytes_ -= picture->bytes();
    return true;
}

int PictureQueue::size() const
{
    QMutexLocker lock(&mutex_);
    return int(items_.size());
}

qint64 PictureQueue::bytes() const
{
    QMutexLocker lock(&mutex_);
    return bytes_;
}

int PictureQueue::dropped() const
{
    QMutexLocker lock(&mutex_);
    return dropped_;
}
