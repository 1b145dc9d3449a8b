#pragma once
// What the region editor tests share: the editing fixture (views on the
// scripted camera, scripted message and yes/no boxes) with the editor's
// column over the test window, and a main-window stand-in that records what
// the editor asks of it.

#include "tests/inspection/EditTestSupport.h"

#include "inspection/DrawROIWidget.h"
#include "inspection/RegionEditorHost.h"

#include <QVector>

#include <functional>
#include <memory>

class RecordingEditorHost : public RegionEditorHost {
public:
    int CheckPassword() override
    {
        ++passwordAsked;
        return loginLevel;
    }
    void EditorReCheck() override
    {
        ++reChecks;
        if (onReCheck)
            onReCheck();
    }
    void SkipCheck(int camera) override { skipped << camera; }
    void BackTrain() override { ++backTrains; }
    void AlarmOutputOff() override { ++alarmOutputOffs; }
    bool safetyDoorOpened() const override { return doorOpened; }
    bool anyCameraNG() const override { return anyNG; }
    void showIOStrip(bool shown) override { ioStripShown = shown; }
    void showMenuBar() override { ++menuBarShown; }
    void showHelp() override { ++helpShown; }
    QString recordFolder(int c, int d, bool ok) const override
    {
        return QStringLiteral("./records/%1-%2-%3").arg(c).arg(d).arg(ok ? "OK" : "NG");
    }

    int loginLevel = 2;
    int passwordAsked = 0;
    int reChecks = 0;
    QVector<int> skipped;
    int backTrains = 0;
    int alarmOutputOffs = 0;
    bool doorOpened = true;
    bool anyNG = false;
    bool ioStripShown = true;
    int menuBarShown = 0;
    int helpShown = 0;
    std::function<void()> onReCheck;
};

class RegionEditorTest : public EditTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // `cameras` views of 640 x 480 (camera 0 is `view`), a new editor over
    // them; gTempNum must be set before.
    void makeCameras(int cameras);
    // Opens the editor as the main window does, in showState `state`.
    void open(int state);
    // The texts of the controls now shown, top to bottom.
    QStringList shownControls() const;

    RecordingEditorHost host;
    std::unique_ptr<DrawROIWidget> editor;
};
