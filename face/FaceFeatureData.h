#pragma once
// The face module's store. For now it holds the face settings read from
// "face_config.json" of the working directory: the face webcam's USB vendor
// and product ids (which the USB camera driver leaves alone), the enrolment
// limit and the webcam's capture settings.

#include <QObject>
#include <QString>

#include <atomic>

class FaceFeatureData : public QObject {
    Q_OBJECT
public:
    FaceFeatureData();
    ~FaceFeatureData() override;

    // The single instance, created on first use (GUI thread).
    static FaceFeatureData* instance;
    static FaceFeatureData* getInstance();

    // Reads face_config.json: when it parses, every value comes from it (an
    // absent key gives 0, an absent "vid"/"pid" an empty text); a missing or
    // invalid file keeps the defaults.
    void ReadFaceJson();

    std::atomic<int> action{0}; // 0 nothing, 1 recognise, 2 enrol
    std::atomic<int> mode{0};   // 0 management, 1 operator verification
    QString vid;
    QString pid;
    int max = 10;
    int expose = 80;
    int gain = 0;
    int sharp = 60;
    int contrast = 25;
    int gamma = 160;
};

// Hands the face webcam's ids to camera discovery (FaceDetectDeviceId); the
// face store is created when discovery first asks.
void InstallFaceCameraIdSource();
