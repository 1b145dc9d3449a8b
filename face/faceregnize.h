#pragma once
// One opening of the face dialog: opens the face webcam, runs the worker and
// the dialog, and when the dialog ends stops the worker, releases the camera
// and reports whether an operator was verified (readyToClose).

#include <QObject>

#include <memory>

class FaceFeatureData;
class VideoCaptureDevice;
class useCamera;
class videoThread;

class faceregnize : public QObject {
    Q_OBJECT
public:
    explicit faceregnize(FaceFeatureData* store = nullptr);
    ~faceregnize() override;

    void Init();
    // Opens the camera and starts the worker; management runs the dialog
    // modally, verification shows it and returns. False without a camera.
    bool Start();

    // The program's end: every open controller closes its camera and its
    // worker ends (waited for longer than a plain close does).
    static void closeAll();

    useCamera* dialog() const { return dialog_; }
    videoThread* worker() const { return worker_; }
    bool closed() const { return closed_; }

signals:
    void readyToClose(bool isOK);

public slots:
    void closeCamera(bool isOK);

private:
    void close(bool isOK, unsigned long workerWaitMs);
    bool openCamera();
    void setCameraParam();

    FaceFeatureData* store_;
    std::shared_ptr<VideoCaptureDevice> capture_;
    useCamera* dialog_ = nullptr;
    videoThread* worker_ = nullptr;
    bool closed_ = false;
};
