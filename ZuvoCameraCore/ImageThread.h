#pragma once
// The picture loop of one network camera: keeps its own client on the
// picture connection, asks for a picture at most 20 times a second (500 ms
// wait each), hands every picture to the camera's frame callback, and drops
// and rebuilds the connection whenever a picture does not come.

#include "ZuvoCameraCore/TcpManager_Client.h"

#include <QSharedPointer>
#include <QThread>

#include <atomic>

class ZuvoCamera;

class ImageThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kPictureFps = 20;
    static constexpr int kPictureWaitMs = 500;
    static constexpr int kReportEvery = 100;

    explicit ImageThread(ZuvoCamera* camera);
    // Ends the loop and waits for the thread, however long the current
    // request still takes.
    ~ImageThread() override;

    // The frame-rate gate: true (and last = now) when more than 1000 / fps ms
    // passed since last; a last of 0 or less opens at once.
    static bool AllowPass_byfps(int fps, long long& last);

    std::atomic<bool> _running{false};
    ZuvoCamera* _camera;
    QSharedPointer<TcpManager_Client> _client;

    // Picture connection attempts and picture requests without a picture,
    // counted over every camera's loop.
    static std::atomic<int> reconnect;
    static std::atomic<int> nullimg;

protected:
    void run() override;
};
