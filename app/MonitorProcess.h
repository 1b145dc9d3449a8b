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
// program that calls runMonitor without it does not link.

class MonitorProcess {
public:
    static void prepare();
};
