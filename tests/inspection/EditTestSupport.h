#pragma once
// What the region editing tests share: a full-screen view of camera 0 on the
// template source, editing detection 0, the shared message and yes/no boxes
// answered by a script, and touches made of synthetic mouse events.

#include "tests/inspection/ViewTestSupport.h"

#include "inspection/CammerSingleton.h"
#include "widgets/BoxResponder.h"
#include "widgets/ChooseBox.h"
#include "widgets/WarnBox.h"

#include <QPoint>

#include <memory>

class EditTest : public ViewTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh full-screen editing view (the previous one is destroyed).
    void makeEditView(int width = 1920, int height = 1080);

    // The boxes the next prompts expect, in order.
    ScriptedBoxResponder& boxes() { return *responder; }

    void press(QPoint p);
    void drag(QPoint p);
    void release(QPoint p);
    void tap(QPoint p);
    // drawMode 1 (rectangle) or 4 (ring): press at a, drag to b, release.
    void drawBox(int drawMode, QPoint a, QPoint b);

    CammerSingleton& edit() { return *view->regionEdit; }
    CammerSingleton& live() { return *view->regionStore; }
    int count(int d = 0) { return edit().roiCount[d]; }
    int slot(int r, int d = 0) const { return CammerSingleton::slot(d, r); }
    // Adds regions to the edit copy, as drawn (image geometry and edit mask).
    int addRect(const QRect& screen, int function = 1, int d = 0);
    int addRing(const QRect& screen, int inner = 0, int function = 1, int d = 0);
    int addPolygon(QVector<QPoint> screen, int function = 1, int d = 0);

    CammerWidget* view = nullptr;
    std::unique_ptr<WarnBox> warnBox;
    std::unique_ptr<ChooseBox> chooseBox;
    ScriptedBoxResponder* responder = nullptr;
};
