#pragma once
// What the picture power-loss test and its helper process share: one grey
// camera of 320 x 240 whose frame the rig sets, the globals a camera view
// needs, the pictures an installation holds before an operation ("old")
// and the frame the operation stores ("new").

#include "CameraCore/SimulateCamera.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/WizardPara.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

class CammerWidget;

namespace PictureKillRig {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTemplates = 3;

// A frame: every pixel `value`, or (value < 0) the new frame's pattern.
std::vector<uchar> frame(int value);
// The frame the operations store.
inline std::vector<uchar> newFrame() { return frame(-1); }

// The pictures of the installation before any operation, in the current
// folder: cammer11 with templates 0 and 1 (grey 40, 41) and an ignore mask
// (a box of 255), cammer12 with templates 0 and 1 (grey 50, 51).
bool writeOldPictures();
// Old grey value of template t of detection d (-1: no such file).
int oldValue(int d, int t);

// The rig's globals, parameters and camera prototype.
class Globals {
public:
    Globals();
    ~Globals();
    // A view of camera 0 in the current folder (it loads the pictures).
    CammerWidget* makeView();
    // The camera's next frame.
    static void deliver(const std::vector<uchar>& f);

private:
    WizardPara params_;
    QMutex mutex_;
    std::unique_ptr<ViZiDorivoBase> window_;
};

} // namespace PictureKillRig
