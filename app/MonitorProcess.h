#pragma once
// What a program that runs the monitor does with its process before
// anything else: the main thread's alternate signal stack and the signals
// the program ignores (ProgramSignals). prepare() is the first call of main
// and again of runMonitor (it changes nothing the second time).
//
// Every other thread of the process gets its alternate signal stack from the
// start routine it runs on: MonitorProcess.cpp defines pthread_create in the
// program itself, where every library's start of a thread reaches it (Qt's
// QThread, QThreadPool and xcb reader, QProcess' helpers, OpenCV's, dlib's
// and glog's threads, std::thread) before the C library's. It starts the
// thread's routine behind SignalStack::giveThisThread() and hands the rest
// to the next definition: the C library's, or the sanitizers' (which take
// the call themselves to follow the thread). So no thread can start without
// one, however it is made. The file is an OBJECT library (mm_monitor_process)
// that every such program links whole; runMonitor calls prepare(), so a
// program that calls runMonitor without it does not link. The thread's
// stack gets a guard of kStackGuardBytes below it there too (where the
// caller gives a smaller one, or none, and no stack of its own).

#include <cstddef>

class MonitorProcess {
public:
    static void prepare();

    // The least guard below every thread's stack: as wide as the kernel's
    // gap below the main thread's stack. A frame that does not touch each of
    // its pages (a library built without stack clash protection, a large
    // local array or alloca) and skips one page would otherwise land in
    // whatever is mapped below a thread's stack (its own or another
    // thread's signal stack, the sentinel's page, another thread's stack)
    // and overwrite it without a fault.
    static constexpr size_t kStackGuardBytes = 1024 * 1024;
};
