// face_kill_child <operation> <installation folder> <step>: runs one face
// store operation in the installation folder and kills itself (SIGKILL, by
// its own process id) once the given step that changes a face file is done;
// with step 0 it runs to the end and prints "steps <n>", the number of steps.
// Operations: enrol (a face whose values start at 42), delete (face 2), clear
// (every face), load (the store's start, which puts right what a cut left)
// and full (an enrolment with the file size limited to 100 bytes, as on a
// full disk; it prints "no space 1" when the store says why it failed).

#include "face/FaceFeatureData.h"
#include "tests/support/KillAtStep.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 || !QDir::setCurrent(QString::fromLocal8Bit(argv[2])))
        return 2;
    const QByteArray op(argv[1]);
    if (op == "load")
        KillAtStep::arm(argv[3]);
    FaceFeatureData store;
    KillAtStep::arm(argv[3]);

    bool ok = false;
    FaceDescriptor d{};
    for (int i = 0; i < kFaceDescriptorSize; ++i)
        d[size_t(i)] = 42.0f + float(i) / 1000.0f;
    if (op == "enrol") {
        ok = store.storage_face(d.data());
    } else if (op == "delete") {
        ok = store.delete_face(2);
    } else if (op == "clear") {
        ok = store.clear_face();
    } else if (op == "load") {
        ok = true;
    } else if (op == "full") {
        // A write past the limit fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        ok = store.storage_face(d.data());
        std::printf("no space %d\n", store.lastFailureWasNoSpace() ? 1 : 0);
    } else {
        return 2;
    }
    KillAtStep::printSteps();
    return ok ? 0 : 1;
}
