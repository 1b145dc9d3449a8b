#pragma once
// A camera view's data, its region store and the globals the engine reads,
// set up for one test: screen = image pixels (scale 1), a fresh parameter
// record, a main window that records its operation-record lines, and the
// remote-monitor link with its send gate open.

#include "inspection/CammerRecong.h"
#include "inspection/CammerSingleton.h"
#include "inspection/CammerViewData.h"
#include "startup/ViZiDorivoBase.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"

#include <QRect>
#include <QStringList>
#include <QVector>

#include <memory>

#include <gtest/gtest.h>

// The main window as the engine sees it: operation-record lines are kept.
class RecordingWindow : public ViZiDorivoBase {
public:
    void InsertRecord(const QString& remark) override { records << remark; }
    QStringList records;
};

// The view with a temperature reading set by the test.
class TestView : public CammerViewData {
public:
    using CammerViewData::CammerViewData;
    int HotCameraGetTemperature(int, int) override { return temperature; }
    void repaintView() override { ++repaints; }
    int temperature = 0;
    int repaints = 0;
};

struct RegionWords {
    int func = 0;
    int a = 0;
    int b = 0;
    int c = 0;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Buffers for a W x H camera (grey unless colour) with `slotCount` template
    // slotCount for detections 0..3; screen = image pixels.
    void makeView(int width, int height, int slotCount = 1, bool colour = false);
    // Stores `picture` (W x H grey, or 4-channel for colour) as template t of
    // detection d and marks it valid.
    void setTemplate(int d, int t, const cv::Mat& picture);
    void setLive(const cv::Mat& picture);

    // Appends a region to detection d of the live store and builds its mask.
    int addRect(int d, const cv::Rect& box, const RegionWords& words);
    int addRing(int d, cv::Point centre, int radius, int inner, const RegionWords& words);
    int addPolygon(int d, const QVector<QPoint>& vertices, const RegionWords& words);

    // Builds the engine (training every enabled detection).
    CammerRecong& engine();
    void retrain(int d);
    // HomoTransShape, ShapeMatch, Run of detection d, as the cycle runs them.
    void inspect(int d);

    cv::Mat work() { return view->greyImage(view->workImage); }
    int& p(int n) { return gpWPara->p(n); }

    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<TestView> view;
    std::unique_ptr<CammerSingleton> store;
    std::unique_ptr<CammerRecong> eng;
    std::unique_ptr<WizardPara> para;

private:
    int finish(int d, int i, const RegionWords& words);
    // Put back after TearDown.
    ScopedValue<WizardPara*> savedPara_{gpWPara};
    ScopedValue<int> savedShowW_{gShowW}, savedShowH_{gShowH}, savedTempNum_{gTempNum};
    ScopedValue<int> savedColor_{gisColor}, savedGrayHue_{gisGrayHue};
};
