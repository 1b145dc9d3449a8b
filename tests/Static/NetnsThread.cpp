/*
 * Moves a worker thread into a fresh network namespace and runs functions and programs there for
 * other threads. The constructor starts the thread and waits until loop() has tried to leave the
 * old namespace, so the outcome can be read as soon as the object exists. After that run() queues
 * a task and waits for it, and command() goes through run() to spawn(), which forks on the worker
 * so that the child inherits its namespace. The destructor asks the loop to stop and joins it.
 */
#include "tests/Static/NetnsThread.h"

#include "platform/NetPolicy.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The inode number identifies the namespace. 0 means it could not be read and equals no real one.
unsigned long long namespaceOfProcessOne()
{
    struct stat st;
    return ::stat("/proc/1/ns/net", &st) == 0 ? st.st_ino : 0;
}
} // namespace

NetnsThread::NetnsThread()
{
    thread_ = std::thread([this] { loop(); });
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return ready_; });
}

NetnsThread::~NetnsThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void NetnsThread::loop()
{
    startNamespace_ = NetPolicy::threadNamespace();
    tid_ = pid_t(::syscall(SYS_gettid));
    // unshare moves just the calling thread, so it has to be called here. The results are written
    // before ready_ is set under the lock, which makes them visible to the waiting constructor.
    if (::unshare(CLONE_NEWNET) != 0) {
        error_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    } else {
        const unsigned long long now = NetPolicy::threadNamespace();
        ok_ = now != 0 && now != startNamespace_ && now != namespaceOfProcessOne();
        if (!ok_)
            error_ = "the thread's network namespace did not change";
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
    }
    cv_.notify_all();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            // The loop ends only on an empty queue, so tasks queued before the stop are still run.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

// Must not be called from a task on this thread, which would wait for itself. An exception leaving
// fn would end the process.
void NetnsThread::run(const std::function<void()>& fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back([fn, done] {
            fn();
            done->set_value();
        });
    }
    cv_.notify_all();
    finished.wait();
}

int NetnsThread::command(const std::vector<std::string>& argv, std::string* output)
{
    int result = -1;
    run([&] { result = spawn(argv, output); });
    return result;
}

int NetnsThread::spawn(const std::vector<std::string>& argv, std::string* output)
{
    // Never run a network command where it would reach the real network.
    const unsigned long long here = NetPolicy::threadNamespace();
    if (!ok_ || argv.empty() || here == 0 || here == startNamespace_ || here == namespaceOfProcessOne())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    // Close-on-exec drops the child's original pipe ends. Its copies on 1 and 2 stay, so reading
    // ends when the program does.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    // One deadline covers both reading the output and waiting for the exit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p = {out[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            break;
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        ::usleep(2000);
    if (reaped != pid) {
        ::kill(pid, SIGKILL);    // our own child, by its id
        ::waitpid(pid, &status, 0);
        return -1;
    }
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Full paths are needed because execv does not search PATH.
std::string NetnsThread::ipTool()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}
