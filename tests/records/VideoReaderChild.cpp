// A reader of the screen-video share in a process of its own, as the helper
// reads it: it finds the share by the key file and the share id, takes the
// semaphore, copies one frame and gives the semaphore back.
//
//   video_reader_child check <key file> <id> <expected.png> <timeout ms> [<per mille>]
//     reads frames until one equals OpenCV's I420 conversion of the picture
//     (prints "match", status 0) or the time is up (prints "mismatch" and the
//     bytes that differed in the last frame, status 1). With a per mille
//     given, that many bytes in a thousand may differ by more than 2 (a
//     clock on the screen moves on);
//   video_reader_child hold <key file> <id>
//     takes the semaphore without undo, prints "holding" and waits to be
//     killed: a reader that dies holding the frame.

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

key_t shareKey(const char* keyFile, int prefix, int id)
{
    return ftok(keyFile, std::stoi(std::to_string(prefix) + std::to_string(id)));
}

int usage()
{
    std::fprintf(stderr, "usage: video_reader_child check <key file> <id> <expected.png> <timeout ms> [<per mille>]\n"
                         "       video_reader_child hold <key file> <id>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string mode = argv[1];
    const char* keyFile = argv[2];
    const int id = std::atoi(argv[3]);
    const int semid = semget(shareKey(keyFile, 200, id), 0, 0);
    if (semid < 0) {
        std::printf("no semaphore: %s\n", std::strerror(errno));
        return 1;
    }

    if (mode == "hold") {
        sembuf take{0, -1, 0};
        if (semop(semid, &take, 1) != 0) {
            std::printf("cannot take: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("holding\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (mode != "check" || argc < 6)
        return usage();

    const int shmid = shmget(shareKey(keyFile, 100, id), 0, 0);
    if (shmid < 0) {
        std::printf("no segment: %s\n", std::strerror(errno));
        return 1;
    }
    shmid_ds info{};
    shmctl(shmid, IPC_STAT, &info);
    const auto* frame = static_cast<const unsigned char*>(shmat(shmid, nullptr, SHM_RDONLY));
    if (frame == reinterpret_cast<const unsigned char*>(-1)) {
        std::printf("cannot attach: %s\n", std::strerror(errno));
        return 1;
    }
    const cv::Mat picture = cv::imread(argv[4], cv::IMREAD_COLOR);
    if (picture.empty()) {
        std::printf("no picture %s\n", argv[4]);
        return 1;
    }
    cv::Mat expected;
    cv::cvtColor(picture, expected, cv::COLOR_BGR2YUV_I420);
    const size_t size = expected.total() * expected.elemSize();
    if (info.shm_segsz < size) {
        std::printf("segment of %zu bytes for a frame of %zu\n", size_t(info.shm_segsz), size);
        return 1;
    }
    std::printf("attached %d\n", shmid);
    std::fflush(stdout);

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[5]));
    const size_t mayDiffer = argc > 6 ? size * size_t(std::atoi(argv[6])) / 1000 : 0;
    std::vector<unsigned char> copy(size);
    size_t differing = 0;
    while (std::chrono::steady_clock::now() < until) {
        sembuf take{0, -1, SEM_UNDO};
        sembuf give{0, 1, SEM_UNDO};
        if (semop(semid, &take, 1) != 0) {
            std::printf("cannot take: %s\n", std::strerror(errno));
            return 1;
        }
        std::memcpy(copy.data(), frame, size);
        semop(semid, &give, 1);
        differing = 0;
        for (size_t i = 0; i < size; ++i) {
            const int d = std::abs(int(copy[i]) - int(expected.data[i]));
            if (mayDiffer ? d > 2 : d > 0)
                ++differing;
        }
        if (differing <= mayDiffer) {
            std::printf("match\n");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::printf("mismatch: %zu of %zu bytes differ\n", differing, size);
    return 1;
}
