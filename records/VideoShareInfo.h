#pragma once
// One screen-video share announced to the helper: the shared-memory segment
// and semaphore set that hold the newest I420 frame of the main window.

struct VideoShareInfo {
    int cameraid = 0;    // share id; 0 is the main window
    int width = 0;
    int height = 0;
    int size = 0;        // bytes of one frame: width * height * 3 / 2
    int shmid = -1;      // shared-memory id, -1 when not created
    int semid = -1;      // semaphore set id, -1 when not created
    void* shmAddress = nullptr;
    int fps = 20;        // announced frame rate
};
