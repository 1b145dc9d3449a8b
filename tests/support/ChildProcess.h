#pragma once
// A helper program a test starts itself, its standard output on a pipe, for
// tests that kill a process at a chosen moment. The child is killed (by its
// own id) and reaped at the latest when the object goes.

#include <QByteArrayList>

#include <string>

#include <sys/types.h>

class ChildProcess {
public:
    // argv[0] is the program's path.
    explicit ChildProcess(const QByteArrayList& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The next line the child printed, without its end; what came so far
    // once timeoutMs passed or the child's output ended.
    std::string readLine(int timeoutMs = 20000);

    // Kills the child at once and reaps it.
    void killNow();
    // Waits for the child to end by itself and reaps it; its wait status
    // (-1 when there is no child).
    int wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
};
