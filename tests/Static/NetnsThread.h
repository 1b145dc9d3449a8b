#pragma once
// A thread of the test moved into a network namespace of its own (unshare),
// so that sockets, interfaces and programs it starts live there and never
// touch the machine's real network. The namespace has no name and nothing
// outside refers to it: it goes away with the last thread, socket or
// program inside it, at the latest when the test process ends, whatever
// the outcome of the test.

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class NetnsThread {
public:
    NetnsThread();
    ~NetnsThread();
    NetnsThread(const NetnsThread&) = delete;
    NetnsThread& operator=(const NetnsThread&) = delete;

    // False when no namespace could be made (error() says why).
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Kernel id of the thread (names its namespace for "ip link set netns").
    pid_t tid() const { return tid_; }

    // Runs fn on the thread, inside the namespace, and waits for it.
    void run(const std::function<void()>& fn);
    // Runs a program inside the namespace and waits for it (at most 10 s);
    // its exit code, -1 when it could not run or the thread is not in a
    // namespace of its own. Its output goes to *output when given.
    int command(const std::vector<std::string>& argv, std::string* output = nullptr);

    // Path of the ip tool, empty when it is not installed.
    static std::string ipTool();

private:
    void loop();
    int spawn(const std::vector<std::string>& argv, std::string* output);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool ready_ = false;
    bool stop_ = false;
    bool ok_ = false;
    std::string error_;
    pid_t tid_ = 0;
    unsigned long long startNamespace_ = 0;
};
