#pragma once
// What the simulated camera shows instead of its black picture: a sequence of
// frames per camera number, each a picture file or a synthetic mould scene
// (empty, or with a left-over part), so that the inspection cycle can be
// driven to OK and NG without a camera. A setting of the simulated camera;
// the driver interface is the same with or without it.
//
// JSON form (the file "simulatecamera.json" of the installation folder):
//   {
//     "holdMs": 3000,            // each frame this long, then the next; 0: stay
//                                // on the selected frame (see select())
//     "loop": true,              // after the last frame start again (else stay)
//     "fps": 10,                 // new frames per second of every camera
//     "frozen": [1],             // camera numbers that deliver no new frame
//     "frames": [ {"scene": "empty"}, {"scene": "occupied"} ],   // every camera
//     "cameras": { "1": [ {"file": "pictures/cam2.bmp"} ] },     // per camera number
//     "clearSerialNumbers": false   // the answer to the start-up question
//                                   // whether the saved camera serial
//                                   // numbers are cleared; absent: asked
//   }
// Picture files are relative to the working directory and must be
// 1920 x 1080; they are converted to the camera's grey or colour layout.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class SimulateFrameScript {
public:
    struct Frame {
        enum Source { EmptyMould, OccupiedMould, File };
        Source source = EmptyMould;
        QString file; // for File
    };

    SimulateFrameScript() = default;

    // Reads the JSON form. Unknown or broken entries are logged and skipped;
    // null when the file is missing or unusable.
    static std::shared_ptr<SimulateFrameScript> load(const QString& path);
    static std::shared_ptr<SimulateFrameScript> fromJson(const QJsonObject& json);

    // Frames for camera number `camera`: its own list, else the common one.
    QList<Frame> framesFor(int camera) const;
    void setFrames(const QList<Frame>& frames) { common_ = frames; }
    void setCameraFrames(int camera, const QList<Frame>& frames) { perCamera_[camera] = frames; }

    int holdMs() const { return holdMs_; }
    void setHoldMs(int ms) { holdMs_ = ms < 0 ? 0 : ms; }
    bool loops() const { return loop_; }
    void setLoop(bool loop) { loop_ = loop; }

    // The rate at which every camera delivers new frames (at least 1).
    int frameRate() const { return fps_; }
    void setFrameRate(int fps) { fps_ = fps < 1 ? 1 : fps; }
    // A frozen camera stays connected but delivers no new frame: it keeps
    // handing out the frame it showed last.
    bool frozen(int camera) const { return camera >= 0 && camera < 32 && (frozen_ & (1u << camera)) != 0; }
    void setFrozen(int camera, bool frozen);
    // An unplugged camera is not connected: no frame, no frame rate, and a
    // restart fails until it is plugged in again.
    bool unplugged(int camera) const { return camera >= 0 && camera < 32 && (unplugged_ & (1u << camera)) != 0; }
    void setUnplugged(int camera, bool unplugged);

    // The installation's answer to the start-up question of the simulated
    // camera (clear the saved camera serial numbers?): 1 yes, 0 no, -1 not
    // given (the question is asked).
    int clearSerialNumbers() const { return clearSerialNumbers_; }
    void setClearSerialNumbers(int answer) { clearSerialNumbers_ = answer < 0 ? -1 : (answer > 0 ? 1 : 0); }

    // The frame shown while holdMs is 0 (all cameras; clamped to each list).
    void select(int step) { selected_ = step < 0 ? 0 : step; }
    int selected() const { return selected_; }

    // Which of n frames is shown at monotonic time nowMs: with holdMs, counted
    // from the first call (shared by all cameras, so they change together).
    int stepAt(qint64 nowMs, int n);

private:
    QList<Frame> common_;
    QMap<int, QList<Frame>> perCamera_;
    int holdMs_ = 0;
    bool loop_ = true;
    int selected_ = 0;
    int fps_ = 10;
    unsigned frozen_ = 0;
    unsigned unplugged_ = 0;
    qint64 epochMs_ = -1;
    int clearSerialNumbers_ = -1;
};
