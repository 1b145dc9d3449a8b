/*
 * Sets up a full-screen region editing view for tests and drives it with synthetic mouse events.
 * SetUp puts the two boxes behind their global pointers and installs the scripted responder before
 * it makes the view, and TearDown takes the parts down again after checking that the script was
 * used up. The three add helpers write to the edit store and hand the new mask over to the edit
 * masks.
 */
#include "tests/inspection/EditTestSupport.h"

#include "startup/Globals.h"
#include "widgets/KitGlobals.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QtTest/QTest>

void EditTest::SetUp()
{
    ViewTest::SetUp();
    warnBox = std::make_unique<WarnBox>(nullptr);
    chooseBox = std::make_unique<ChooseBox>(nullptr, 750, 370);
    gpWarnBox = warnBox.get();
    gpChooseBox = chooseBox.get();
    auto script = std::make_unique<ScriptedBoxResponder>();
    script->onUnexpected = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    // Taken before the move below, after which script can no longer be relied on to hold the
    // object.
    responder = script.get();
    BoxResponder::install(std::move(script));
    makeEditView();
}

void EditTest::TearDown()
{
    // Asked before the responder is replaced, because the fixture holds only a raw pointer to it.
    EXPECT_EQ(responder->remaining(), 0) << "prompts expected but not shown";
    BoxResponder::install(nullptr);
    destroyViews();
    // The globals are cleared before the boxes are destroyed, so they do not dangle in between.
    gpWarnBox = nullptr;
    gpChooseBox = nullptr;
    warnBox.reset();
    chooseBox.reset();
    ViewTest::TearDown();
}

void EditTest::makeEditView(int width, int height)
{
    destroyViews();
    view = makeScriptedView(width, height);
    // A failure here leaves only this function, with the geometry and window state below still
    // unset.
    ASSERT_TRUE(view->cameraOpened);
    const QSize screen(gShowW, gShowH);
    view->setGeometry(QRect(QPoint(0, 0), screen));
    QResizeEvent resize(screen, QSize());
    // Qt holds back the resize event of a hidden widget; sendEvent has the view handle this one
    // before the call returns.
    QApplication::sendEvent(view, &resize);
    window->shownCamera = 0;
    window->showState = 3;
    window->editDetection = 0;
    window->drawMode = 0;
    gSource = 0;
}

void EditTest::press(QPoint p)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
}

void EditTest::drag(QPoint p)
{
    // A move has no causing button, so the held left button goes into the buttons argument
    // instead.
    QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

void EditTest::release(QPoint p)
{
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
}

void EditTest::tap(QPoint p)
{
    press(p);
    release(p);
}

void EditTest::drawBox(int drawMode, QPoint a, QPoint b)
{
    window->drawMode = drawMode;
    press(a);
    // The midpoint gives the view two moves per drag: (100,100) to (200,300) passes (150,200).
    drag((a + b) / 2);
    drag(b);
    release(b);
}

int EditTest::addRect(const QRect& screen, int function, int d)
{
    const int r = AddRectRegion(*view, edit(), d, screen, function);
    // Both entries share the pixels after this line, so emptying the live one leaves the edit mask
    // intact.
    view->roiMasksEdit[d][r] = view->roiMasks[d][r];
    view->roiMasks[d][r] = cv::Mat();
    return r;
}

int EditTest::addRing(const QRect& screen, int inner, int function, int d)
{
    const int r = AddRingRegion(*view, edit(), d, screen, inner, function);
    view->roiMasksEdit[d][r] = view->roiMasks[d][r];
    view->roiMasks[d][r] = cv::Mat();
    return r;
}

int EditTest::addPolygon(QVector<QPoint> screen, int function, int d)
{
    const int r = AddPolygonRegion(*view, edit(), d, std::move(screen), function);
    view->roiMasksEdit[d][r] = view->roiMasks[d][r];
    view->roiMasks[d][r] = cv::Mat();
    return r;
}
