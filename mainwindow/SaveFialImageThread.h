#pragma once
// The picture writer: a thread of its own, so that encoding, pruning and
// saving pictures never stall the inspection cycle.
//
// Hand-over (FailImageHandover.h): the camera views render result pictures
// into the slots, the cycle flags them. Every pass the writer takes each
// flagged slot of every camera (below numCamera) and detection (below gDNum):
// under pMutexSaveFail it copies the picture out and clears the flag, and for
// an NG picture takes the failing region's number and resets it to 0. Each
// picture counts at once, by the kind of its own slot: gAllNum + 1, and for
// an NG picture gFailNum + 1. Taken pictures wait in a bounded queue
// (PictureQueue) and are stored one by one by a PictureWriter; the cycle's
// raw pictures join the same queue through queueOriginal().
//
// Pace: after each result picture the writer rests 200 ms before the next
// one while less than half of the queue is in use, so the disk is not kept
// busy; with more waiting it writes on without rest. It still takes flagged
// pictures every pass (100 ms) while it rests.
//
// The main window creates one at start-up, after the hand-over buffers exist,
// keeps it in gpSaveFialImageThread, starts it with the inherited priority
// and never stops it.

#include "mainwindow/PictureQueue.h"
#include "mainwindow/PictureWriter.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kPassPauseMs = 100;
    static constexpr int kPicturePauseMs = 200;

    explicit SaveFialImageThread(QObject* parent = nullptr);
    ~SaveFialImageThread() override;   // stops the loop and waits for it

    // Queues a raw picture of the cycle for "./originalimage"; the picture is
    // copied, so the caller may reuse its buffer at once. Any thread.
    void queueOriginal(int camera, int detect, const QImage& picture);

    // One pass of the loop without its rests (tests and benchmarks; the
    // thread itself must not be running): takes the flagged pictures, then
    // stores everything that waits. Returns the number of pictures stored.
    int runPass();
    // Takes every flagged picture of the hand-over area into the queue;
    // returns how many were taken (counted), dropped ones included.
    int collectFlagged();
    // Stores the oldest waiting picture (its kind in `kind`); false when
    // none waits.
    bool writeNext(PictureKind* kind = nullptr);

    PictureWriter& writer() { return writer_; }
    PictureQueue& queue() { return queue_; }

    // Rests between result pictures and between idle passes (milliseconds).
    void setPauses(int pictureMs, int passMs);

    // Ends the loop (orderly shutdown and tests); the program never stops it.
    void requestStop();

protected:
    void run() override;

private:
    bool takeSlot(int camera, int detect, int kind, PendingPicture* picture);
    bool stopping() const;
    void pause(int ms);

    PictureQueue queue_;
    PictureWriter writer_;
    std::atomic<int> picturePauseMs_{kPicturePauseMs};
    std::atomic<int> passPauseMs_{kPassPauseMs};
    std::atomic<bool> stop_{false};
    QMutex sleepMutex_;
    QWaitCondition wake_;
};

extern SaveFialImageThread* gpSaveFialImageThread;
