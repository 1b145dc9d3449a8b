#pragma once
// The face module's store and engine holder: the face settings of
// "face_config.json", the enrolled faces (one 128-value descriptor per face in
// "./FaceData/N.dat", numbered from 1 without gaps) and the three face models
// (detector, 68-point landmarks, descriptor network).
//
// Every face file is old or new after a power cut at any instant: a new face
// is written to a temporary beside its name (StagedFile), synced and renamed
// to its name (then the folder synced); a delete removes one file and renames
// the ones above it down, one atomic rename at a time; a clear sets the whole
// folder aside in one rename (FaceFolder). What a cut leaves (a temporary or
// part, a gap in the numbers, a set-aside folder, a face file of zeros from
// an earlier version) is put right by the next load; a face file that is not
// one whole face is never loaded; and a new face takes the number above the
// highest, so that it never replaces one that is there. An operation whose
// folder flush fails is told as failed (the reason in lastFailure()): a power
// loss may undo it.
//
// The dialog's worker thread and the GUI thread both use the store while the
// face dialog is open: one lock keeps the face list and the files in step.
// The models are loaded on first need (never at start-up), off the GUI
// thread; a missing or unreadable model file leaves the engine unavailable
// with a reason, and face verification falls back to the password.

#include "platform/WriteFailure.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>

struct FaceModels;

constexpr int kFaceDescriptorSize = 128;
using FaceDescriptor = std::array<float, kFaceDescriptorSize>;

struct Face_data {
    QString faceName; // the face's number as decimal text
    FaceDescriptor descriptor{};
};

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
    // Creates "./FaceData" when it does not exist.
    static void createDir();
    // Puts right what a cut or damage left in the face folder (FaceFolder::
    // repair), then loads every whole face file named "N.dat" in ascending
    // order of its number.
    void readFile();

    // Stores a new face as the file numbered above the highest; false (the
    // reason logged, nothing listed) when it could not be written whole and
    // flushed, its folder entry too (a face renamed into place whose folder
    // flush failed is removed again).
    bool storage_face(const float* descriptor);
    // Deletes face `number` (from 1) and renumbers the files above it; false
    // (logged) when the face file cannot be removed (every face kept), or
    // when the face folder cannot be flushed after the removal or a
    // renumbering (the face is deleted here and now, but a power loss may
    // bring it back).
    bool delete_face(int number);
    // Deletes every face in one step; false (logged) when the face folder
    // cannot be set aside (every face kept), or cannot be flushed after it
    // (the faces are deleted here and now, but a power loss may bring them
    // back).
    bool clear_face();
    // Why the last enrolment, deletion or clear failed at the disk (the
    // system's error), Reason::None when it did not fail there.
    WriteFailure lastFailure() const;
    // Whether the last enrolment failed for want of disk space.
    bool lastFailureWasNoSpace() const;

    // Loads the three models once; true when they are ready. Safe to call
    // from any thread; a failure is logged once and kept (see engineError).
    bool initEngine();
    bool engineReady() const { return engineState_.load() == 1; }
    bool engineFailed() const { return engineState_.load() == -1; }
    QString engineError() const;
    // A private copy of the loaded models for one recognition or enrolment
    // (null when the engine is not ready).
    std::unique_ptr<FaceModels> copyModels();

    // A consistent copy of the enrolled faces and their number.
    QVector<Face_data> snapshot() const;
    int faceCount() const;

    // The folder of the face files and the two model files (from the
    // platform paths settings).
    static QString faceDir();
    QString shapeModelPath;
    QString descriptorModelPath;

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

private:
    mutable QMutex storeLock_; // the face list, the face files and the last failure
    QVector<Face_data> faces_;
    int lastError_ = 0; // errno of the last operation's failure at the disk

    mutable QMutex engineLock_;
    std::atomic<int> engineState_{0}; // 0 not tried, 1 ready, -1 failed
    QString engineError_;
    std::unique_ptr<FaceModels> models_;
};

// Hands the face webcam's ids to camera discovery (FaceDetectDeviceId); the
// face store is created when discovery first asks.
void InstallFaceCameraIdSource();
