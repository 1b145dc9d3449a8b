#pragma once
// The picture writer: a thread of its own that takes the flagged result
// pictures out of the hand-over area and writes them under "./alarmimage".
// The main window creates one at start-up, after the hand-over buffers
// exist, keeps it in gpSaveFialImageThread, starts it with the inherited
// priority and never stops it.

#include <QThread>

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    explicit SaveFialImageThread(QObject* parent = nullptr);

protected:
    // One pass every 100 ms until an interruption is requested.
    void run() override;
};

extern SaveFialImageThread* gpSaveFialImageThread;
