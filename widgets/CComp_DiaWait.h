#pragma once
// A small spinner dialog that runs a function on a worker thread and closes
// itself once the function has returned. The caller builds it on its stack
// and calls exec(); the screen keeps painting meanwhile.

#include <QDialog>
#include <QFuture>

#include <functional>

class QThreadPool;

class CComp_DiaWait : public QDialog {
    Q_OBJECT
public:
    CComp_DiaWait(std::function<void()> function, QWidget* parent);
    // Waits until the function has returned.
    ~CComp_DiaWait() override;

    // Shows the spinner while `work` runs on the calling (GUI) thread, for
    // work that must not leave it; returns once `work` has returned.
    static void showWhile(const std::function<void()>& work);

    // The threads the functions run on: a pool of their own, so that work
    // waiting in the global pool can never hold a wait dialog up.
    static QThreadPool& workPool();

public slots:
    void finish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> function_;
    QFuture<void> future_;
    bool workDone_ = false;
};
